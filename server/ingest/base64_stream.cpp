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
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    for (const char c : text) {
        const auto value = kTable[static_cast<unsigned char>(c)];
        if (value == kSkip)
            continue;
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
            continue;
        out.push_back(static_cast<std::uint8_t>(quad_ >> 16));
        if (padding_ < 2)
            out.push_back(static_cast<std::uint8_t>(quad_ >> 8));
        if (padding_ < 1)
            out.push_back(static_cast<std::uint8_t>(quad_));
        ended_ = padding_ > 0;
        quad_ = 0;
        filled_ = 0;
    }
    return true;
}

}  // namespace ostrel::server
