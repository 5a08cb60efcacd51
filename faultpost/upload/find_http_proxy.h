#pragma once

#include <string>

#include "faultpost/upload/proxy_settings.h"

namespace faultpost {

// The proxy for the report server call, chosen from the system's proxy settings. True when a
// proxy host was found; `port` is 0 for an entry that names no port.
bool findHttpProxy(std::wstring& host, int& port);

// The selection rules applied to given settings: the first entry for "http" or without a scheme
// wins, and it serves https calls as well. When there is none, the first "https" entry is taken
// (that is the proxy a Linux user set for https traffic, and the report call is https); when
// there is no such entry either, no proxy is used.
bool selectHttpProxy(const ProxySettings& settings, std::wstring& host, int& port);

}  // namespace faultpost
