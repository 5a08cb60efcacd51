/*
 * Builds the two XML-RPC response bodies as fixed text around a number; only the fault text passes
 * through escaping.
 */
#include "xmlrpc_answer.h"

namespace ostrel::server {
namespace {

// Replaces only &, < and >, enough for element content; quotes are kept because the text never
// goes into an attribute.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

// The int is written in decimal without escaping, since digits and a minus sign need none.
std::string xmlrpcInt(int value) {
    return "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><int>" +
           std::to_string(value) + "</int></value></param></params></methodResponse>\n";
}

std::string xmlrpcFault(int code, const std::string& text) {
    return "<?xml version=\"1.0\"?>\n<methodResponse><fault><value><struct>"
           "<member><name>faultCode</name><value><int>" +
           std::to_string(code) +
           "</int></value></member>"
           "<member><name>faultString</name><value><string>" +
           escaped(text) + "</string></value></member></struct></value></fault></methodResponse>\n";
}

}  // namespace ostrel::server
