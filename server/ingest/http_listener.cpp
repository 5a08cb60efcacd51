/*
 * Starts a libmicrohttpd daemon on one resolved address, routes its messages into the server log,
 * and closes it with the object. The constructor resolves the endpoint and uses only the first
 * getaddrinfo result. It puts the logger and socket address ahead of the caller's options, ends
 * the list with MHD_OPTION_END, and afterwards reads the bound port back from the daemon. The free
 * helpers read TLS files, format a peer address and test a host string for loopback.
 */
#include "http_listener.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/text/utf.h"
#include "server/config/server_log.h"

namespace ostrel::server {
namespace {

[[noreturn]] void fail(IngestErrorCode code, const std::string& message) {
    throw IngestError(code, text::fromUtf8(message));
}

// vsnprintf cuts messages longer than 511 characters, and trailing newlines are stripped so each
// message stays one log line.
void onLibraryMessage(void*, const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = line;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    logLine(LogLevel::Warning, "http: " + text);
}

struct AddressInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

// An empty file also fails here, because inserting a stream buffer that yields no characters sets
// failbit.
std::string readListenerFile(const char* key, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf()))
        fail(IngestErrorCode::Tls, std::string(key) + ": " + path + " cannot be read");
    return bytes.str();
}

// Only IPv4 and IPv6 peers are formatted; any other family, or no info, gives "unknown".
std::string clientAddress(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "unknown";
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text[0] ? text : "unknown";
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

HttpListener::HttpListener(const char* what, const Endpoint& endpoint, unsigned flags,
                           void* acceptPolicy, void* handler, void* handlerArgument,
                           std::vector<MHD_OptionItem> options) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV fits the port string built from a number.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        fail(IngestErrorCode::Address,
             std::string(what) + ": " + endpoint.host + " is not an address of this machine");
    // The address list is freed when the constructor ends, whether it returns or throws.
    const std::unique_ptr<addrinfo, AddressInfoDeleter> owner(found);
    if (found->ai_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> all = {
        // First, so that every message of the library comes here. Options with a function
        // take it as the integer value and its argument as the pointer.
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&onLibraryMessage), nullptr},
        {MHD_OPTION_SOCK_ADDR, 0, found->ai_addr},
    };
    all.insert(all.end(), options.begin(), options.end());
    all.push_back({MHD_OPTION_END, 0, nullptr});
    // MHD_USE_ERROR_LOG enables the messages that the external logger receives.
    daemon_ = MHD_start_daemon(flags | MHD_USE_ERROR_LOG, endpoint.port,
                               reinterpret_cast<MHD_AcceptPolicyCallback>(acceptPolicy), nullptr,
                               reinterpret_cast<MHD_AccessHandlerCallback>(handler),
                               handlerArgument, MHD_OPTION_ARRAY, all.data(), MHD_OPTION_END);
    if (!daemon_)
        fail(IngestErrorCode::Listen, std::string(what) + ": cannot listen on " + endpoint.host +
                                          ":" + port + " (in use, or not this machine's address)");
    // With port 0 the system picks the port, and this reads it back; if the query fails, the
    // configured port is kept.
    const auto* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : endpoint.port;
}

HttpListener::~HttpListener() { MHD_stop_daemon(daemon_); }

}  // namespace ostrel::server
