#include "faultpost/upload/endpoint_url.h"

namespace faultpost {

std::wstring endpointUrl(const std::wstring& server, bool secure) {
    return std::wstring(secure ? L"https" : L"http") + L"://" + server + L"/ws.php?type=xmlrpc";
}

}  // namespace faultpost
