#pragma once

#include <string>

namespace faultpost {

// The report server's XML-RPC address: scheme "://" server "/ws.php?type=xmlrpc". The server text
// is the configured one, inserted as it stands (a host name, optionally ":" and a port).
std::wstring endpointUrl(const std::wstring& server, bool secure);

}  // namespace faultpost
