// The system's proxy settings, in the shape of the per-connection Internet options: an enabled
// flag and a proxy-server text such as "http=web:3128;https=sec:443". On Linux they come from the
// proxy environment variables.
#pragma once

#include <string>
#include <string_view>

namespace faultpost {

struct ProxySettings {
    bool enabled = false;
    std::wstring server;
};

// "http=host:port" from http_proxy (else HTTP_PROXY) and "https=host:port" from https_proxy (else
// HTTPS_PROXY), joined by ";"; enabled when either variable is non-empty.
ProxySettings systemProxySettings();

// The "host[:port]" of one proxy variable's value: any "scheme://", user information and path
// are dropped, since no credentials are sent to the proxy.
std::wstring proxyAddress(std::string_view value);

}  // namespace faultpost
