/*
 * Builds the proxy-server text from the environment. Each of the http and https variables, lower
 * case first, is reduced to host and port and tagged with its scheme, e.g.
 * "http=web:3128;https=sec:443". The result is what find_http_proxy selects from.
 */
#include "faultpost/upload/proxy_settings.h"

#include <cstdlib>

#include "platform/text/charset.h"

namespace faultpost {

namespace {

// The lower-case variable wins, as it does for curl and most Linux tools.
std::string_view proxyVariable(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so an empty http_proxy falls through to HTTP_PROXY.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::wstring proxyAddress(std::string_view value) {
    std::string_view text = trimmed(value);
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
        text.remove_prefix(scheme + 3);
    }
    if (const auto path = text.find('/'); path != std::string_view::npos) {
        text = text.substr(0, path);
    }
    if (const auto user = text.rfind('@'); user != std::string_view::npos) {
        text.remove_prefix(user + 1);
    }
    return ostrel::text::fromLocal(text);
}

ProxySettings systemProxySettings() {
    ProxySettings settings;
    const std::string_view http = proxyVariable("http_proxy", "HTTP_PROXY");
    const std::string_view https = proxyVariable("https_proxy", "HTTPS_PROXY");
    // Either variable alone enables the settings; with only https set, the text is just
    // "https=host:port".
    settings.enabled = !http.empty() || !https.empty();
    if (!http.empty()) {
        settings.server = L"http=" + proxyAddress(http);
    }
    if (!https.empty()) {
        if (!settings.server.empty()) {
            settings.server += L';';
        }
        settings.server += L"https=" + proxyAddress(https);
    }
    return settings;
}

}  // namespace faultpost
