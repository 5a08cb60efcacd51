// The proxy settings as the environment gives them: the input's first line is http_proxy, the
// second https_proxy, the rest a proxy-server text of its own. Whatever they hold, the chosen
// proxy is one host name (no list separator, no credentials) with a port in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "faultpost/upload/find_http_proxy.h"
#include "faultpost/upload/proxy_settings.h"
#include "platform/text/utf.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string_view nextLine(std::string_view& text) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

void checkChoice(bool found, const std::wstring& host, int port) {
    if (found && (host.empty() || host.find(L';') != std::wstring::npos))
        __builtin_trap();
    if (port < 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = ostrel::fuzz::asText(data, size);
    // setenv takes C strings: a value ends at its first NUL, as in a real environment.
    const std::string httpValue(nextLine(text));
    const std::string httpsValue(nextLine(text));
    setenv("http_proxy", httpValue.c_str(), 1);
    setenv("https_proxy", httpsValue.c_str(), 1);

    std::wstring host;
    int port = 0;
    checkChoice(faultpost::findHttpProxy(host, port), host, port);
    for (const std::string& value : {httpValue, httpsValue}) {
        const std::wstring address = faultpost::proxyAddress(value);
        if (address.find(L'@') != std::wstring::npos || address.find(L'/') != std::wstring::npos)
            __builtin_trap();
    }

    faultpost::ProxySettings settings;
    settings.enabled = true;
    settings.server = ostrel::text::fromUtf8(text);
    checkChoice(faultpost::selectHttpProxy(settings, host, port), host, port);
    return 0;
}
