// The commands of ostrel-report-server, each returning the program's exit code. main only
// reads the command line and calls one of these.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "server/config/server_settings.h"
#include "server/store/report_store.h"

namespace ostrel::server {

enum class Output { Text, Json };

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Which parts of the server this machine runs: several machines share one PostgreSQL database
// and the PACK folder, some receiving, some processing.
enum class ServeRole { ReceiveAndProcess, ReceiveOnly };
enum class ProcessRun { UntilQueueEmpty, Follow };

// Receives uploads, runs the workers (unless receive-only), prunes daily, serves /metrics;
// until SIGTERM or SIGINT.
int serve(const ServerSettings& settings, ServeRole role = ServeRole::ReceiveAndProcess);
// Processes every queued report, then returns; or, following, waits for more until SIGTERM
// or SIGINT (a worker machine).
int processQueued(const ServerSettings& settings, std::ostream& out,
                  ProcessRun run = ProcessRun::UntilQueueEmpty);
// Queues finished reports again; a running server (or `process`) takes them.
int reprocess(const ServerSettings& settings, const RequeueFilter& filter, std::ostream& out);
// Removes the PACK files and extracted files older than keep_reports_days.
int prune(const ServerSettings& settings, std::ostream& out);
// Creates or upgrades the store's schema (the shared database needs it before `serve`).
int migrate(const ServerSettings& settings, std::ostream& out);
// Copies every report to a new SQLite database FILE (refused when FILE exists; written under a
// temporary name and renamed when complete), or from one such file (or an older server's
// reports.sqlite) into the store the settings name, which must hold no reports yet.
int exportStore(const ServerSettings& settings, const std::string& file, std::ostream& out);
int importStore(const ServerSettings& settings, const std::string& file, std::ostream& out);
// Reads `path` and checks that the settings can serve; says what is wrong, one line each.
int checkConfig(const std::string& path, std::ostream& out, std::ostream& err);
int printGroups(const ServerSettings& settings, Output format, std::ostream& out);
int printReport(const ServerSettings& settings, std::int64_t id, Output format, std::ostream& out,
                std::ostream& err);

// The console's users. The password is read from `passwordFile`'s first line ("-": standard
// input) or, when it is empty, twice from the terminal with echo off.
int userAdd(const ServerSettings& settings, const std::string& name, UserRole role,
            const std::string& passwordFile, std::ostream& out, std::ostream& err);
int userPasswd(const ServerSettings& settings, const std::string& name,
               const std::string& passwordFile, std::ostream& out, std::ostream& err);
int userRemove(const ServerSettings& settings, const std::string& name, std::ostream& out,
               std::ostream& err);

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS", UTC, as seconds since the epoch; nullopt when not.
std::optional<std::int64_t> parseDate(const std::string& text);

}  // namespace ostrel::server
