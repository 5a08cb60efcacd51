#include "base64_stream.h"

#include <array>

namespace ostrel::server {
namespace {

constexpr std::int8_t kSkip = -2;
constexpr std::int8_t kPad = -3;
constexpr std::int8_t kBad = -1;

constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table)
        entry = kBad;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    for (const char space : {' ', '\t', '\r', '\n'})
        table[static_cast<unsigned char>(space)] = kSkip;
    table['='] = kPad;
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

bool Base64Stream::decode(std::string_view text, std::vector<std::uint8_t>& out) {
    // At most one group carried over from the last piece completes here, beside the whole groups.
    out.resize(text.size() / 4 * 3 + 3);
    std::uint8_t* write = out.data();
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next != end) {
        if (filled_ == 0 && !ended_)
            next = decodeWholeGroups(next, end, write);
        if (next == end)
            break;
        if (!decodeOne(*next++, write))
            return false;
    }
    out.resize(static_cast<std::size_t>(write - out.data()));
    return true;
}

// The common case, a run of groups of four alphabet characters: one look-up per character and
// no state. Stops before the first group that holds anything else.
const char* Base64Stream::decodeWholeGroups(const char* next, const char* end, std::uint8_t*& write) {
    while (end - next >= 4) {
        const int a = kTable[static_cast<unsigned char>(next[0])];
        const int b = kTable[static_cast<unsigned char>(next[1])];
        const int c = kTable[static_cast<unsigned char>(next[2])];
        const int d = kTable[static_cast<unsigned char>(next[3])];
        if ((a | b | c | d) < 0)
            break;
        const auto quad = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        *write++ = static_cast<std::uint8_t>(quad >> 16);
        *write++ = static_cast<std::uint8_t>(quad >> 8);
        *write++ = static_cast<std::uint8_t>(quad);
        next += 4;
    }
    return next;
}

// Everything else, a character at a time: white space, padding, a group split between pieces.
bool Base64Stream::decodeOne(char c, std::uint8_t*& write) {
    const auto value = kTable[static_cast<unsigned char>(c)];
    if (value == kSkip)
        return true;
    if (value == kBad || ended_)
        return false;
    if (value == kPad) {
        // "xx==" or "xxx=": padding only in the last two places of a group.
        if (filled_ < 2)
            return false;
        ++padding_;
    } else if (padding_ > 0) {
        return false;
    }
    quad_ = (quad_ << 6) | static_cast<std::uint32_t>(value == kPad ? 0 : value);
    if (++filled_ < 4)
        return true;
    *write++ = static_cast<std::uint8_t>(quad_ >> 16);
    if (padding_ < 2)
        *write++ = static_cast<std::uint8_t>(quad_ >> 8);
    if (padding_ < 1)
        *write++ = static_cast<std::uint8_t>(quad_);
    ended_ = padding_ > 0;
    quad_ = 0;
    filled_ = 0;
    return true;
}

}  // namespace ostrel::server
