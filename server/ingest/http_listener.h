// A libmicrohttpd daemon owned for its lifetime, bound to one address. Both of the server's
// listeners are made through it, so that binding, logging and stopping are done once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/error.h"
#include "server/config/server_settings.h"

struct MHD_Connection;
struct MHD_Daemon;
struct MHD_OptionItem;

namespace ostrel::server {

enum class IngestErrorCode { Listen, Tls, Address };
using IngestError = CodedError<IngestErrorCode>;

class HttpListener {
  public:
    // Starts the daemon on `endpoint` with `flags` and `options`; the accept policy (may be
    // null), the access handler and its argument as libmicrohttpd takes them. Throws
    // IngestError naming `what` (the setting) when it cannot listen.
    HttpListener(const char* what, const Endpoint& endpoint, unsigned flags, void* acceptPolicy,
                 void* handler, void* handlerArgument, std::vector<MHD_OptionItem> options);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // The bound port (the chosen one when the setting asked for port 0).
    std::uint16_t port() const { return port_; }

  private:
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;
};

// Only modern protocol versions; GnuTLS's own choice of ciphers within them.
inline constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// The whole file named by setting `key` (a certificate or key); throws IngestError(Tls).
std::string readListenerFile(const char* key, const std::string& path);
// The peer's address as text, "unknown" when the library cannot tell.
std::string clientAddress(MHD_Connection* connection);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopback(const std::string& host);

}  // namespace ostrel::server
