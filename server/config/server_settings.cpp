/*
 * Reads the server's INI file with inih into a ServerSettings, checks it, and probes the files it
 * names. loadSettings seeds built-in defaults, then ini_parse calls onValue for each key, which
 * looks the key up in the static setters() table; each entry parses the text and writes one field.
 * Parse failures travel as SettingsError exceptions caught inside onValue, since the C callback
 * must return a status, and the first one is kept in ParseState and thrown again with the file
 * name and line once ini_parse returns. Required keys and an absolute state_dir are enforced after
 * parsing; checkUsable separately tests the named paths on disk.
 */
#include "server_settings.h"

#include <ini.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "ostrel/build_settings.h"
#include "platform/text/utf.h"

namespace ostrel::server {
namespace {

// The message is passed through text::fromUtf8 before it becomes a SettingsError.
[[noreturn]] void fail(SettingsErrorCode code, const std::string& message) {
    throw SettingsError(code, text::fromUtf8(message));
}

template <typename Number>
Number parseNumber(const std::string& key, const std::string& value, Number low, Number high) {
    Number number{};
    const auto* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    if (ec != std::errc() || ptr != end || number < low || number > high)
        fail(SettingsErrorCode::BadValue, "setting " + key + ": \"" + value +
                                              "\" is not a whole number from " +
                                              std::to_string(low) + " to " + std::to_string(high));
    return number;
}

// Splits on whitespace, dropping empty pieces: "a  b" gives two items, and an empty or blank value
// gives an empty list.
std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::istringstream in(value);
    std::string item;
    while (in >> item)
        items.push_back(item);
    return items;
}

using Setter = std::function<void(ServerSettings&, const std::string& key, const std::string&)>;

// A setter that copies the value unchanged; the key goes unused because nothing can fail.
template <typename Field>
Setter text(Field ServerSettings::*field) {
    return [field](ServerSettings& s, const std::string&, const std::string& v) { s.*field = v; };
}

// Captures the field and its bounds by value, so the stored lambda outlives this call.
template <typename Field>
Setter number(Field ServerSettings::*field, Field low, Field high) {
    return [=](ServerSettings& s, const std::string& key, const std::string& v) {
        s.*field = parseNumber<Field>(key, v, low, high);
    };
}

Setter endpoint(Endpoint ServerSettings::*field) {
    return [field](ServerSettings& s, const std::string& key, const std::string& v) {
        s.*field = parseEndpoint(key, v);
    };
}

// Built once, on the first call, and shared by every parse. A key given twice in the file calls
// its setter twice, so the later value wins.
const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table = {
        {"listen", endpoint(&ServerSettings::listen)},
        {"tls_certificate", text(&ServerSettings::tlsCertificate)},
        {"tls_key", text(&ServerSettings::tlsKey)},
        {"server_key", text(&ServerSettings::serverKey)},
        {"server_key_passphrase_file", text(&ServerSettings::serverKeyPassphraseFile)},
        {"product_key", text(&ServerSettings::productKey)},
        {"cipher_iv",
         [](ServerSettings& s, const std::string& key, const std::string& v) {
             // Exactly 16 digits in either case; the value is stored as written, not normalised.
             if (v.size() != 16 || v.find_first_not_of("0123456789abcdefABCDEF") != v.npos)
                 fail(SettingsErrorCode::BadValue,
                      "setting " + key + ": \"" + v + "\" is not 16 hexadecimal digits");
             s.cipherIvHex = v;
         }},
        {"state_dir", text(&ServerSettings::stateDir)},
        {"database", text(&ServerSettings::database)},
        {"lease_seconds", number<unsigned>(&ServerSettings::leaseSeconds, 1, 86400)},
        {"workers", number<unsigned>(&ServerSettings::workers, 0, 256)},
        {"max_upload_mb", number<std::uint64_t>(&ServerSettings::maxUploadMb, 1, 1 << 20)},
        {"min_free_mb", number<std::uint64_t>(&ServerSettings::minFreeMb, 0, 1ULL << 30)},
        {"symbols_dir", text(&ServerSettings::symbolsDir)},
        {"debuginfod_urls",
         [](ServerSettings& s, const std::string&, const std::string& v) {
             s.debuginfodUrls = splitList(v);
         }},
        {"keep_reports_days", number<unsigned>(&ServerSettings::keepReportsDays, 0, 36500)},
        {"metrics_listen",
         [](ServerSettings& s, const std::string& key, const std::string& v) {
             // An empty value clears the endpoint, overriding the default loadSettings put there;
             // anything else must parse as address:port.
             if (v.empty())
                 s.metricsListen.reset();
             else
                 s.metricsListen = parseEndpoint(key, v);
         }},
        {"max_connections", number<unsigned>(&ServerSettings::maxConnections, 1, 10000)},
        {"max_connections_per_address",
         number<unsigned>(&ServerSettings::maxConnectionsPerAddress, 1, 10000)},
        {"max_uploads", number<unsigned>(&ServerSettings::maxUploads, 1, 10000)},
        {"idle_timeout_seconds", number<unsigned>(&ServerSettings::idleTimeoutSeconds, 1, 3600)},
        {"console_listen",
         [](ServerSettings& s, const std::string& key, const std::string& v) {
             // Likewise, an empty value leaves the console with no endpoint.
             if (v.empty())
                 s.consoleListen.reset();
             else
                 s.consoleListen = parseEndpoint(key, v);
         }},
        {"console_idle_minutes", number<unsigned>(&ServerSettings::consoleIdleMinutes, 1, 1440)},
    };
    return table;
}

// Carries the settings being built through inih's void* user pointer, together with the first
// error's text and code; an empty error means none so far.
struct ParseState {
    ServerSettings settings;
    std::string error;
    SettingsErrorCode code = SettingsErrorCode::BadValue;
};

// inih's handler: returning 1 continues, 0 marks this line as an error. A key before any section
// header arrives with an empty section name and is refused as unknown section [].
int onValue(void* user, const char* section, const char* name, const char* value) {
    auto& state = *static_cast<ParseState*>(user);
    try {
        if (std::string(section) != "server")
            fail(SettingsErrorCode::UnknownKey, "unknown section [" + std::string(section) +
                                                    "] (every setting belongs in [server])");
        const auto found = setters().find(name);
        if (found == setters().end())
            fail(SettingsErrorCode::UnknownKey, "unknown setting " + std::string(name));
        // The key is passed on so setters can name it in their messages.
        found->second(state.settings, name, value);
    } catch (const SettingsError& error) {
        // inih reads on after an error and reports the first one's line: keep its text.
        if (state.error.empty()) {
            state.error = error.what();
            state.code = error.code();
        }
        return 0;
    }
    return 1;
}

}  // namespace

Endpoint parseEndpoint(const std::string& key, const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        fail(SettingsErrorCode::BadValue,
             "setting " + key + ": \"" + text + "\" is not an address:port");
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    Endpoint endpoint;
    endpoint.host = host;
    // Port 0: a free port of the system's choosing, which the server logs when it listens.
    endpoint.port = parseNumber<std::uint16_t>(key, text.substr(colon + 1), 0, 65535);
    return endpoint;
}

// An empty database setting means the SQLite file inside state_dir, e.g. state_dir /srv/state
// gives /srv/state/reports.sqlite.
std::string ServerSettings::databasePath() const {
    return database.empty() ? stateDir + "/reports.sqlite" : database;
}

// workers = 0 means one worker per hardware thread; hardware_concurrency reports 0 when it cannot
// tell, and then one worker is used.
unsigned ServerSettings::workerCount() const {
    if (workers != 0)
        return workers;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

// Defaults are assigned before parsing so that any key in the file overrides them; keys absent
// from the file keep ServerSettings' own initial values.
ServerSettings loadSettings(const std::string& path) {
    ParseState state;
    state.settings.listen = parseEndpoint("listen", kDefaultListen);
    state.settings.metricsListen = parseEndpoint("metrics_listen", kDefaultMetricsListen);
    state.settings.cipherIvHex = build::kCipherIvHex;
    // ini_parse returns 0 on success, -1 when the file cannot be opened, -2 on allocation failure,
    // and otherwise the line number of the first error.
    const int result = ini_parse(path.c_str(), onValue, &state);
    if (result == -1)
        fail(SettingsErrorCode::Unreadable, path + ": cannot be read");
    if (result == -2)
        fail(SettingsErrorCode::Unreadable, path + ": out of memory while reading");
    // An error raised by onValue is checked before the generic syntax case, so a bad value reports
    // its own message with the line, e.g. "conf.ini:7: setting workers: ...".
    if (!state.error.empty())
        fail(state.code, path + ":" + std::to_string(result) + ": " + state.error);
    // Any remaining nonzero result is inih's own parse error, such as a line that is neither a
    // section header, a key = value pair nor a comment.
    if (result != 0)
        fail(SettingsErrorCode::Syntax, path + ":" + std::to_string(result) + ": not INI syntax");
    auto& s = state.settings;
    // These four must be non-empty once the whole file has been read.
    for (const auto& [key, value] : {std::pair{"tls_certificate", &s.tlsCertificate},
                                     std::pair{"tls_key", &s.tlsKey},
                                     std::pair{"server_key", &s.serverKey},
                                     std::pair{"product_key", &s.productKey}}) {
        if (value->empty())
            fail(SettingsErrorCode::Missing, path + ": setting " + key + " is required");
    }
    // Only the leading slash is checked; the folder need not exist yet.
    if (s.stateDir.empty() || s.stateDir.front() != '/')
        fail(SettingsErrorCode::BadValue, path + ": setting state_dir must be an absolute path");
    return state.settings;
}

// Returns one message per problem, and an empty list when none is found. Empty file settings are
// skipped rather than reported.
std::vector<std::string> checkUsable(const ServerSettings& settings) {
    std::vector<std::string> problems;
    const auto readable = [&](const char* key, const std::string& file) {
        if (file.empty())
            return;
        // access tests against the process's real user and group ids, so the answer holds for the
        // account running the check.
        if (::access(file.c_str(), R_OK) != 0)
            problems.push_back(std::string(key) + ": " + file + " cannot be read");
    };
    readable("tls_certificate", settings.tlsCertificate);
    readable("tls_key", settings.tlsKey);
    readable("server_key", settings.serverKey);
    readable("server_key_passphrase_file", settings.serverKeyPassphraseFile);
    readable("product_key", settings.productKey);
    if (!settings.symbolsDir.empty() && !std::filesystem::is_directory(settings.symbolsDir))
        problems.push_back("symbols_dir: " + settings.symbolsDir + " is not a folder");
    std::error_code error;
    // state_dir may not exist yet, so this walks up to the nearest existing ancestor and requires
    // write and search permission there, where the folder would be created; e.g. for
    // /srv/ostrel/state with only /srv present, /srv is tested. The error_code overload keeps
    // exists from throwing on a path it cannot inspect.
    std::filesystem::path probe = settings.stateDir;
    while (!probe.empty() && !std::filesystem::exists(probe, error))
        probe = probe.parent_path();
    if (::access(probe.c_str(), W_OK | X_OK) != 0)
        problems.push_back("state_dir: " + settings.stateDir + " cannot be made or written");
    return problems;
}

}  // namespace ostrel::server
