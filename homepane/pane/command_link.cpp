/*
 * Parses the pages' command links into a command name and a number, using its own small decimal
 * reader that clamps out-of-range values instead of failing.
 */
#include "homepane/pane/command_link.h"

#include <climits>
#include <cwctype>

namespace homepane {

namespace {

// Leading white space, an optional sign, decimal digits; 0 when there are none. Values beyond
// the int range are clamped.
int ToInt(const std::wstring& text) {
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long n = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        n = n * 10 + (text[i] - L'0');
        // n is capped at INT_MAX + 1 after every digit, so the long long never overflows and a
        // negative value can still reach INT_MIN: "-99999999999" gives -2147483648, while
        // "99999999999" gives INT_MAX.
        if (n > static_cast<long long>(INT_MAX) + 1) {
            n = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        n = -n;
    }
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

std::optional<CommandLink> ParseCommandLink(const std::wstring& address) {
    static const std::wstring kScheme = L"gpnl:";
    // about:blank and any address without the exact lower-case scheme go to the browser.
    if (address == L"about:blank" || address.compare(0, kScheme.size(), kScheme) != 0) {
        return std::nullopt;
    }
    // Only the first colon after the scheme splits: "gpnl:open:12" gives "open" and 12,
    // "gpnl:open" gives number 0, and "gpnl:a:b:3" gives 0 because ToInt stops at "b".
    const std::size_t colon = address.find(L':', kScheme.size());
    CommandLink link;
    link.command = address.substr(
        kScheme.size(), colon == std::wstring::npos ? std::wstring::npos : colon - kScheme.size());
    if (colon != std::wstring::npos) {
        link.number = ToInt(address.substr(colon + 1));
    }
    return link;
}

}  // namespace homepane
