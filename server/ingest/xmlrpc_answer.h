// The two answers of the upload call, as XML-RPC response documents.
#pragma once

#include <string>

namespace ostrel::server {

// <methodResponse> with the int `value`.
std::string xmlrpcInt(int value);
// <methodResponse> with a fault of `code` and `text` (escaped here).
std::string xmlrpcFault(int code, const std::string& text);

}  // namespace ostrel::server
