// The report server's settings: one INI file with a [server] section. Every default and limit
// lives here, so the reader, `check-config`, the README and the tests agree.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/error.h"

namespace ostrel::server {

inline constexpr const char* kDefaultConfigPath = "/etc/ostrel/report-server.conf";
inline constexpr const char* kDefaultStateDir = "/var/lib/ostrel-report-server";
inline constexpr const char* kDefaultListen = "127.0.0.1:8443";
inline constexpr const char* kDefaultMetricsListen = "127.0.0.1:9464";
inline constexpr std::uint64_t kDefaultMaxUploadMb = 2048;
inline constexpr std::uint64_t kDefaultMinFreeMb = 1024;
inline constexpr unsigned kDefaultKeepReportsDays = 90;
// Limits of the upload listener: its defence against many or slow clients.
inline constexpr unsigned kDefaultMaxConnections = 64;
inline constexpr unsigned kDefaultMaxConnectionsPerAddress = 8;
// Uploads in progress at once; below the connection limit so that one more is told "busy".
inline constexpr unsigned kDefaultMaxUploads = 32;
inline constexpr unsigned kDefaultIdleTimeoutSeconds = 30;
// A worker's claim on a report that is not completed within this lease goes back to the queue
// of the shared database (its worker died or its machine was lost). Well above the stack
// walk's own wall-clock bound of 180 s.
inline constexpr unsigned kDefaultLeaseSeconds = 600;
// Memory per connection, which also bounds the request line and headers.
inline constexpr std::size_t kConnectionMemoryBytes = 64 * 1024;
// A console session ends after this long without a request.
inline constexpr unsigned kDefaultConsoleIdleMinutes = 30;

enum class SettingsErrorCode { Unreadable, Syntax, UnknownKey, BadValue, Missing, Unusable };
using SettingsError = CodedError<SettingsErrorCode>;

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

struct ServerSettings {
    Endpoint listen;
    std::string tlsCertificate;
    std::string tlsKey;
    std::string serverKey;
    std::string serverKeyPassphraseFile;
    std::string productKey;
    std::string cipherIvHex;  // the build's IV when the file names none
    std::string stateDir = kDefaultStateDir;
    std::string database;  // empty: reports.sqlite in stateDir; postgresql://...: shared database
    unsigned leaseSeconds = kDefaultLeaseSeconds;
    unsigned workers = 0;  // 0: one per core
    std::uint64_t maxUploadMb = kDefaultMaxUploadMb;
    std::uint64_t minFreeMb = kDefaultMinFreeMb;
    std::string symbolsDir;
    std::vector<std::string> debuginfodUrls;
    unsigned keepReportsDays = kDefaultKeepReportsDays;  // 0: keep for ever
    std::optional<Endpoint> metricsListen;  // none: no metrics listener
    unsigned maxConnections = kDefaultMaxConnections;
    unsigned maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
    unsigned maxUploads = kDefaultMaxUploads;
    unsigned idleTimeoutSeconds = kDefaultIdleTimeoutSeconds;
    std::optional<Endpoint> consoleListen;  // none: no console
    unsigned consoleIdleMinutes = kDefaultConsoleIdleMinutes;

    std::string databasePath() const;
    std::string packsDir() const { return stateDir + "/packs"; }
    std::string filesDir() const { return stateDir + "/files"; }
    unsigned workerCount() const;
    std::uint64_t maxUploadBytes() const { return maxUploadMb * 1024 * 1024; }
};

// Reads `path`; throws SettingsError naming the file, line or key at fault.
ServerSettings loadSettings(const std::string& path);
// Parses "host:port" ("[v6]:port" too); throws SettingsError.
Endpoint parseEndpoint(const std::string& key, const std::string& text);
// What `serve` needs beyond a readable file: the certificate, key and key files readable, the
// state folder creatable. Returns one line per problem; empty when the settings can serve.
std::vector<std::string> checkUsable(const ServerSettings& settings);

}  // namespace ostrel::server
