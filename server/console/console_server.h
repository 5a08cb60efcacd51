// The report console: HTTPS on its own listener (console_listen), so that operators can put
// uploads on the internet and the console only inside. Pages need a session; downloads and
// reprocessing need the admin role. Every response carries the security headers below and
// every POST its form's CSRF token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "server/config/server_settings.h"
#include "server/store/pack_files.h"
#include "server/store/report_store.h"

namespace ostrel::server {

// Cookies: the session (all paths) and the login form's double-submit token (/login only).
inline constexpr const char* kSessionCookie = "ostrel_session";
inline constexpr const char* kLoginCookie = "ostrel_login";
// A request body (only forms are posted) larger than this is refused.
inline constexpr std::size_t kMaxConsoleBodyBytes = 8 * 1024;
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self' data:; form-action 'self'; "
    "frame-ancestors 'none'; base-uri 'none'";

class ConsoleServer {
  public:
    // Starts listening on settings.consoleListen with the TLS certificate and key of the
    // upload listener; throws IngestError. `onRequeued` runs after an admin queued reports
    // again (to wake the workers).
    ConsoleServer(const ServerSettings& settings, ReportStore& store, const PackFiles& files,
                  std::function<void()> onRequeued);
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    std::uint16_t port() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::server
