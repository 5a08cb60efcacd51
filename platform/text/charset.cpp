#include "platform/text/charset.h"

#include <climits>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <initializer_list>

namespace ostrel::text {
namespace {

// The C library's UTF-8 takes sequences up to U+7FFFFFFF and writes them back; wide text here is
// Unicode, which ends at U+10FFFF and has no surrogate characters.
bool isCharacter(wchar_t c) {
    const auto value = static_cast<std::uint32_t>(c);
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

}  // namespace

void initLocale() {
    if (std::setlocale(LC_ALL, "") != nullptr)
        return;
    // One category naming a locale this machine lacks fails them all; the others still apply
    // (a charset given on its own stays usable beside a language that is not installed).
    for (const int category :
         {LC_CTYPE, LC_COLLATE, LC_MESSAGES, LC_MONETARY, LC_NUMERIC, LC_TIME, LC_PAPER, LC_NAME,
          LC_ADDRESS, LC_TELEPHONE, LC_MEASUREMENT, LC_IDENTIFICATION})
        std::setlocale(category, "");
}

std::string toLocal(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    for (wchar_t c : wide) {
        const std::size_t n =
            isCharacter(c) ? std::wcrtomb(buf, c, &state) : static_cast<std::size_t>(-1);
        if (n == static_cast<std::size_t>(-1)) {
            out.push_back('?');
            state = std::mbstate_t{};
        } else {
            out.append(buf, n);
        }
    }
    return out;
}

std::wstring fromLocal(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < bytes.size()) {
        wchar_t c = 0;
        std::size_t n = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) ||
            !isCharacter(c)) {
            out.push_back(L'?');
            state = std::mbstate_t{};
            ++i;
        } else if (n == 0) {
            out.push_back(L'\0');
            ++i;
        } else {
            out.push_back(c);
            i += n;
        }
    }
    return out;
}

}  // namespace ostrel::text
