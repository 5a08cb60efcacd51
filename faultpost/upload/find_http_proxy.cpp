/*
 * Picks one proxy host and port from a semicolon-separated proxy-server text such as
 * "http=web:3128;https=sec:443". The text is split into entries, and each entry is parsed into
 * scheme, host and port views that point into the settings' string, so that string must outlive
 * the parse. selectHttpProxy applies the preference order and copies the result out. findHttpProxy
 * feeds it the system's settings.
 */
#include "faultpost/upload/find_http_proxy.h"

#include <climits>
#include <cwctype>
#include <optional>
#include <string_view>
#include <vector>

namespace faultpost {

namespace {

struct ProxyEntry {
    std::wstring_view scheme;
    std::wstring_view host;
    std::wstring_view port;
};

std::wstring_view trimmed(std::wstring_view text) {
    while (!text.empty() && std::iswspace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::iswspace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The n-th (0-based) field of `text` split on `separator`; empty when there are fewer fields.
std::wstring_view field(std::wstring_view text, wchar_t separator, int n) {
    for (; n > 0; --n) {
        const auto at = text.find(separator);
        if (at == std::wstring_view::npos) {
            return {};
        }
        text.remove_prefix(at + 1);
    }
    return text.substr(0, text.find(separator));
}

// "scheme=host:port", "host:port", "scheme=host" or "host".
ProxyEntry parseEntry(std::wstring_view entry) {
    entry = trimmed(entry);
    ProxyEntry parsed;
    // The port is the text between the first and second ':', and the host part is everything
    // before the first ':'; "http=web:3128" gives "http=web" and "3128".
    parsed.port = field(entry, L':', 1);
    const std::wstring_view hostPart = field(entry, L':', 0);
    // An '=' in the host part marks a scheme: "https=sec" splits into scheme "https" and host
    // "sec".
    if (hostPart.find(L'=') != std::wstring_view::npos) {
        parsed.scheme = field(hostPart, L'=', 0);
        parsed.host = field(hostPart, L'=', 1);
    } else {
        parsed.host = hostPart;
    }
    return parsed;
}

// The leading decimal digits, 0 when there are none; saturates instead of overflowing.
int leadingNumber(std::wstring_view text) {
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            break;
        }
        // Accumulating in long long catches the step past INT_MAX before it can wrap:
        // "99999999999" returns INT_MAX.
        value = value * 10 + (c - L'0');
        if (value > INT_MAX) {
            return INT_MAX;
        }
    }
    return static_cast<int>(value);
}

std::vector<ProxyEntry> entries(std::wstring_view text) {
    std::vector<ProxyEntry> list;
    while (true) {
        // An empty text, or a trailing ';', adds one more entry with no scheme and no host.
        const auto end = text.find(L';');
        list.push_back(parseEntry(text.substr(0, end)));
        if (end == std::wstring_view::npos) {
            return list;
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace

bool selectHttpProxy(const ProxySettings& settings, std::wstring& host, int& port) {
    host.clear();
    // Outputs are reset first, so a false return never leaves stale values; port stays 80 only on
    // the returns before an entry is chosen.
    port = 80;
    if (!settings.enabled) {
        return false;
    }
    const std::vector<ProxyEntry> list = entries(settings.server);
    std::optional<ProxyEntry> chosen;
    for (const ProxyEntry& entry : list) {
        // An entry without a scheme matches here too, so "web:3128;https=sec:443" selects web.
        if (entry.scheme.empty() || entry.scheme == L"http") {
            chosen = entry;
            break;
        }
    }
    // Never hand the whole proxy-server text to the client as a host name.
    if (!chosen) {
        for (const ProxyEntry& entry : list) {
            if (entry.scheme == L"https") {
                chosen = entry;
                break;
            }
        }
    }
    if (!chosen) {
        return false;
    }
    host = chosen->host;
    // Only leading digits count: "3128abc" gives 3128, and a missing port gives 0, which the
    // client does not pass on to curl.
    port = leadingNumber(chosen->port);
    // A chosen entry with an empty host, e.g. "http=:3128", reports no proxy.
    return !host.empty();
}

bool findHttpProxy(std::wstring& host, int& port) {
    return selectHttpProxy(systemProxySettings(), host, port);
}

}  // namespace faultpost
