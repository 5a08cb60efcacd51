/*
 * Keeps the crash reports in one SQLite file: it opens or creates the file, brings its schema up
 * to kSchemaVersion, and runs each step of a report's life. An upload is stored once per sha256,
 * and repeats raise its arrivals. claimNext moves the oldest queued report to processing under a
 * token. recordOutcome finishes the report only while that token still holds, and in the same
 * transaction it moves the report between group summaries and rewrites its detail tables.
 * releaseAbandonedClaims and requeue put reports back in the queue, the pruning pair retires old
 * files, and reportIds with importReport copy reports between stores, keeping their ids.
 */
#include "sqlite_store.h"

#include "sqlite_detail.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

namespace ostrel::server {
using namespace sqlite_detail;
namespace {

// 2: frames keep their source lines; group summaries and indexes for the console; console
// users and sessions.
constexpr int kSchemaVersion = 2;
// Other processes (the operator's `groups`, a `process` run) may hold the write lock briefly.
constexpr int kBusyTimeoutMs = 10000;

// Every statement is IF NOT EXISTS, so the same text builds a fresh file and, after kUpgradeFrom1,
// completes a schema-1 file without touching tables it already has.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY,
  sha256 TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  sender TEXT NOT NULL,
  received_at INTEGER NOT NULL,
  arrivals INTEGER NOT NULL DEFAULT 1,
  state TEXT NOT NULL DEFAULT 'queued',
  claim TEXT,
  outcome TEXT,
  reason TEXT NOT NULL DEFAULT '',
  unique_name TEXT NOT NULL DEFAULT '',
  lk TEXT NOT NULL DEFAULT '',
  product TEXT NOT NULL DEFAULT '',
  signal INTEGER NOT NULL DEFAULT 0,
  signal_code INTEGER NOT NULL DEFAULT 0,
  fault_address INTEGER NOT NULL DEFAULT 0,
  signature TEXT NOT NULL DEFAULT '',
  top_frames TEXT NOT NULL DEFAULT '',
  processed_at INTEGER,
  processing_seconds REAL NOT NULL DEFAULT 0,
  pruned INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS reports_queue ON reports(state, id);
-- A group's reports by time (pages, first and last seen, the edges of a window) and the
-- verified reports by time across groups: both cover their queries without reading rows.
CREATE INDEX IF NOT EXISTS reports_group_time ON reports(signature, outcome, received_at);
CREATE INDEX IF NOT EXISTS reports_verified_time ON reports(outcome, received_at, signature);
CREATE INDEX IF NOT EXISTS reports_received ON reports(received_at, id);
-- What the console lists, kept as summaries of the verified reports that recordOutcome updates
-- in the same transaction: counting 100,000 reports per page view would not answer in time.
CREATE TABLE IF NOT EXISTS crash_groups (
  signature TEXT PRIMARY KEY, reports INTEGER NOT NULL,
  first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS group_days (
  signature TEXT NOT NULL, day INTEGER NOT NULL, reports INTEGER NOT NULL,
  PRIMARY KEY (signature, day));
CREATE INDEX IF NOT EXISTS group_days_day ON group_days(day, signature, reports);
CREATE TABLE IF NOT EXISTS group_values (
  signature TEXT NOT NULL, product TEXT NOT NULL, lk TEXT NOT NULL, reports INTEGER NOT NULL,
  PRIMARY KEY (signature, product, lk));
CREATE TABLE IF NOT EXISTS report_files (
  report_id INTEGER NOT NULL REFERENCES reports(id), position INTEGER NOT NULL,
  name TEXT NOT NULL, size INTEGER NOT NULL, digest TEXT NOT NULL,
  PRIMARY KEY (report_id, position));
CREATE TABLE IF NOT EXISTS report_frames (
  report_id INTEGER NOT NULL REFERENCES reports(id), thread_position INTEGER NOT NULL,
  thread_id INTEGER NOT NULL, crashing INTEGER NOT NULL, position INTEGER NOT NULL,
  module TEXT NOT NULL, offset INTEGER NOT NULL, function TEXT NOT NULL,
  source_file TEXT NOT NULL DEFAULT '', source_line INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (report_id, thread_position, position));
CREATE TABLE IF NOT EXISTS report_modules (
  report_id INTEGER NOT NULL REFERENCES reports(id), position INTEGER NOT NULL,
  path TEXT NOT NULL, build_id TEXT NOT NULL, symbols_found INTEGER NOT NULL,
  PRIMARY KEY (report_id, position));
CREATE TABLE IF NOT EXISTS users (
  name TEXT PRIMARY KEY, role TEXT NOT NULL, password_hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
  token_digest TEXT PRIMARY KEY,
  user_name TEXT NOT NULL REFERENCES users(name) ON DELETE CASCADE,
  csrf_token TEXT NOT NULL, last_used INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_name);
CREATE INDEX IF NOT EXISTS sessions_last_used ON sessions(last_used);
)sql";

// From schema 1: what CREATE ... IF NOT EXISTS cannot add to a table that exists.
constexpr const char* kUpgradeFrom1 = R"sql(
ALTER TABLE report_frames ADD COLUMN source_file TEXT NOT NULL DEFAULT '';
ALTER TABLE report_frames ADD COLUMN source_line INTEGER NOT NULL DEFAULT 0;
DROP INDEX IF EXISTS reports_signature;
)sql";

// The group summaries made from the reports a schema-1 server verified.
constexpr const char* kSummariesFromReports = R"sql(
INSERT INTO crash_groups(signature, reports, first_seen, last_seen)
  SELECT signature, count(*), min(received_at), max(received_at) FROM reports
  WHERE outcome = 'verified' GROUP BY signature;
INSERT INTO group_days(signature, day, reports)
  SELECT signature, received_at / 86400, count(*) FROM reports
  WHERE outcome = 'verified' GROUP BY signature, received_at / 86400;
INSERT INTO group_values(signature, product, lk, reports)
  SELECT signature, product, lk, count(*) FROM reports
  WHERE outcome = 'verified' GROUP BY signature, product, lk;
)sql";

// The process that owns a claim is named first in its owner text ("<pid>/<worker>").
bool ownerRuns(const std::string& claim) {
    // A NULL claim reads as an empty text here, so it fails the parse below and counts as
    // abandoned.
    pid_t pid = 0;
    // from_chars stops at the first non-digit, so an owner text "1234/2" followed by "#5" yields
    // pid 1234.
    const auto [end, ec] = std::from_chars(claim.data(), claim.data() + claim.size(), pid);
    // Empty, non-numeric, zero or negative owners never name a live process, and their claims are
    // released.
    if (ec != std::errc() || end == claim.data() || pid <= 0)
        return false;
    // Signal 0 only checks that the process exists; EPERM means it exists under another user, so
    // it still counts as running.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

// The file is opened once with open() before SQLite touches it, so that a new file gets mode 0600
// and a symbolic link at the path is refused.
SqliteStore::SqliteStore(const std::string& path, StoreAccess access) {
    const bool readOnly = access == StoreAccess::ReadOnly;
    // Created private before SQLite opens it: the records name senders and crash contents.
    const int fd = ::open(path.c_str(),
                          readOnly ? O_RDONLY | O_CLOEXEC | O_NOFOLLOW
                                   : O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    // A missing file fails here for a reader, since O_CREAT is given only to the writer.
    if (fd < 0)
        fail(StoreErrorCode::Open, path + ": " + std::strerror(errno));
    ::close(fd);
    // SQLITE_OPEN_CREATE is absent: the open() above has already made the file, so SQLite only
    // opens it.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW;
    // sqlite3_open_v2 can hand back a handle even when it fails, and that handle must still be
    // closed; db_ stays null only when SQLite could not allocate one.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        fail(StoreErrorCode::Open, path + ": " + why);
    }
    // Waits up to kBusyTimeoutMs for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A constructor that throws runs no destructor, so this block closes db_ itself before
    // rethrowing.
    try {
        if (readOnly) {
            // The server that writes it brings the schema up; a reader cannot.
            if (const auto found = schemaVersion(path); found != kSchemaVersion)
                fail(StoreErrorCode::Schema, path + ": schema " + std::to_string(found) +
                                                 ", this program reads " +
                                                 std::to_string(kSchemaVersion) +
                                                 " (start the server once to upgrade it)");
            return;
        }
        // In WAL mode readers keep reading while one writer commits, which the console and the
        // workers need at the same time.
        execute("PRAGMA journal_mode=WAL");
        // FULL: a committed upload survives a power cut, since its answer promised so.
        execute("PRAGMA synchronous=FULL");
        // foreign_keys holds per connection and is off by default; without it the sessions' ON
        // DELETE CASCADE and the REFERENCES checks do nothing.
        execute("PRAGMA foreign_keys=ON");
        // Only when it changes: several worker processes open the database at once, and a
        // write here would make each wait for the others.
        if (schemaVersion(path) != kSchemaVersion)
            bringSchemaUp(path);
    } catch (...) {
        // Rethrows whatever failed, a StoreError or any other exception, after closing the handle.
        sqlite3_close(db_);
        throw;
    }
}

std::int64_t SqliteStore::schemaVersion(const std::string& path) {
    Statement version(db_, "PRAGMA user_version");
    version.step();
    const auto found = version.integer(0);
    // Refuses a file that a later schema wrote: its tables may hold columns or rules this code
    // does not keep.
    if (found > kSchemaVersion)
        fail(StoreErrorCode::Schema,
             path + ": made by a newer server (schema " + std::to_string(found) + ")");
    return found;
}

// In one transaction, so that a crash mid-way leaves the old schema whole, and checked again
// inside it: another process opening the same file may have upgraded it meanwhile.
void SqliteStore::bringSchemaUp(const std::string& path) {
    // BEGIN IMMEDIATE takes the write lock before the version is read again, so two servers
    // starting together upgrade the file once.
    Transaction transaction(*this);
    const auto found = schemaVersion(path);
    if (found == kSchemaVersion)
        return;
    // Only a schema-1 file needs the ALTERs; a file at 0 gets kSchema alone and no summaries,
    // since it has no reports to sum.
    if (found == 1)
        execute(kUpgradeFrom1);
    execute(kSchema);
    // Runs after kSchema has made the summary tables empty, so each verified report of a schema-1
    // file is counted exactly once.
    if (found == 1)
        execute(kSummariesFromReports);
    execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

// sqlite3_exec runs every statement in a multi-statement text such as kSchema, whereas Statement
// prepares only the first one.
void SqliteStore::execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // exec's own message is preferred and freed before fail throws, so it does not leak.
        const std::string why = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        fail(StoreErrorCode::Query, why);
    }
}

// One upsert keyed on sha256: the first upload of a file inserts a queued row with arrivals 1,
// while the same file again only raises arrivals to 2 and is reported as Duplicate, leaving its
// state and outcome as they were.
UploadRecord SqliteStore::recordUpload(const NewUpload& upload) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    Statement insert(db_,
                     "INSERT INTO reports(sha256, size, sender, received_at) VALUES (?1, ?2, ?3, ?4) "
                     "ON CONFLICT(sha256) DO UPDATE SET arrivals = arrivals + 1 "
                     "RETURNING id, arrivals");
    insert.bind(1, upload.sha256)
        .bind(2, static_cast<std::int64_t>(upload.size))
        .bind(3, upload.sender)
        .bind(4, upload.receivedAt);
    // An upsert with RETURNING yields a row both when it inserts and when it updates, so no row
    // here is an error.
    if (!insert.step())
        fail(StoreErrorCode::Query, "no record for upload " + upload.sha256);
    UploadRecord record;
    record.reportId = insert.integer(0);
    record.arrivals = insert.integer(1);
    record.arrival = record.arrivals > 1 ? Arrival::Duplicate : Arrival::New;
    // Steps the statement to its end so that it is finished before COMMIT runs.
    insert.run();
    transaction.commit();
    return record;
}

// The token is owner + "#" + a per-store counter, so two claims made through one store object
// never share a token.
std::optional<Claim> SqliteStore::claimNext(const std::string& owner) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    const std::string token = owner + "#" + std::to_string(++claims_);
    // Choosing and marking the oldest queued id is one statement inside a write transaction, so
    // two workers can never claim the same report.
    Statement claim(db_,
                    "UPDATE reports SET state = 'processing', claim = ?1 WHERE id = "
                    "(SELECT id FROM reports WHERE state = 'queued' ORDER BY id LIMIT 1) "
                    "RETURNING id, sha256");
    claim.bind(1, token);
    // With nothing queued, the transaction is left uncommitted and rolls back without having
    // changed anything.
    if (!claim.step())
        return std::nullopt;
    Claim result{claim.integer(0), claim.text(1), token};
    claim.run();
    transaction.commit();
    return result;
}

// Returns false, changing nothing, when the report is no longer held under this claim's token, for
// example after releaseAbandonedClaims freed it and another worker claimed it again.
bool SqliteStore::recordOutcome(const Claim& claim, const ProcessedReport& result) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    // Read before the update: a report processed again leaves the group it was counted in.
    const auto before = groupMember(claim.reportId);
    // The token check in WHERE is what makes a stale worker's result be discarded instead of
    // overwriting the current one.
    Statement update(db_,
                     "UPDATE reports SET state = 'done', claim = NULL, outcome = ?3, reason = ?4, "
                     "unique_name = ?5, lk = ?6, product = ?7, signal = ?8, signal_code = ?9, "
                     "fault_address = ?10, signature = ?11, top_frames = ?12, "
                     "processed_at = strftime('%s','now'), processing_seconds = ?13 "
                     "WHERE id = ?1 AND state = 'processing' AND claim = ?2 RETURNING received_at");
    // Non-verified reports are stored with an empty signature and no frames, so they never join a
    // group.
    const bool verified = result.outcome == ReportOutcome::Verified;
    update.bind(1, claim.reportId)
        .bind(2, claim.token)
        .bind(3, std::string(outcomeName(result.outcome)))
        .bind(4, result.reason)
        .bind(5, result.unique)
        .bind(6, result.lk)
        .bind(7, result.product)
        .bind(8, static_cast<std::int64_t>(result.signal))
        .bind(9, static_cast<std::int64_t>(result.signalCode))
        .bind(10, static_cast<std::int64_t>(result.faultAddress))
        .bind(11, verified ? result.signature : std::string())
        .bind(12, verified ? joinLines(result.topFrames) : std::string())
        .bind(13, result.seconds);
    // Leaving here rolls back; the groupMember read above changed nothing.
    if (!update.step())
        return false;
    const std::int64_t receivedAt = update.integer(0);
    update.run();
    // Done after the update: countInGroup re-reads first and last seen from the reports, which
    // must no longer show this row in its old group. A report reprocessed into the same signature
    // leaves with -1 and comes back with +1, so its counts end unchanged.
    if (before)
        countInGroup(*before, -1);
    if (verified)
        countInGroup({result.signature, receivedAt, result.product, result.lk}, +1);
    // Rewritten in the same transaction, so a reader never sees new outcome fields next to the old
    // frames.
    writeDetails(claim.reportId, result);
    transaction.commit();
    return true;
}

// Clears the report's rows in all three detail tables before inserting, so that a reprocess or an
// import replaces earlier details instead of adding to them.
void SqliteStore::writeDetails(std::int64_t id, const ProcessedReport& result) {
    for (const char* table : {"report_files", "report_frames", "report_modules"}) {
        // The table name comes only from the fixed list above; the id is bound.
        Statement clear(db_, (std::string("DELETE FROM ") + table + " WHERE report_id = ?1").c_str());
        clear.bind(1, id).run();
    }
    for (std::size_t i = 0; i < result.files.size(); ++i) {
        // A VALUES list without column names depends on report_files keeping its column order:
        // report_id, position, name, size, digest.
        Statement file(db_, "INSERT INTO report_files VALUES (?1, ?2, ?3, ?4, ?5)");
        file.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, result.files[i].name);
        file.bind(4, static_cast<std::int64_t>(result.files[i].size)).bind(5, result.files[i].digest);
        file.run();
    }
    // thread_position and position are the vector indexes, which report() later sorts by to
    // rebuild the same order.
    for (std::size_t t = 0; t < result.threads.size(); ++t) {
        const auto& thread = result.threads[t];
        for (std::size_t f = 0; f < thread.frames.size(); ++f) {
            Statement frame(db_, "INSERT INTO report_frames(report_id, thread_position, thread_id, "
                                 "crashing, position, module, offset, function, source_file, "
                                 "source_line) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
            frame.bind(1, id).bind(2, static_cast<std::int64_t>(t)).bind(3, thread.threadId);
            frame.bind(4, static_cast<std::int64_t>(thread.crashing ? 1 : 0));
            frame.bind(5, static_cast<std::int64_t>(f)).bind(6, thread.frames[f].module);
            frame.bind(7, static_cast<std::int64_t>(thread.frames[f].offset));
            frame.bind(8, thread.frames[f].function).bind(9, thread.frames[f].sourceFile);
            frame.bind(10, static_cast<std::int64_t>(thread.frames[f].sourceLine)).run();
        }
    }
    for (std::size_t i = 0; i < result.modules.size(); ++i) {
        // Positional like report_files: the values follow report_modules' column order.
        Statement module(db_, "INSERT INTO report_modules VALUES (?1, ?2, ?3, ?4, ?5)");
        module.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, result.modules[i].path);
        module.bind(4, result.modules[i].buildId);
        module.bind(5, static_cast<std::int64_t>(result.modules[i].symbolsFound ? 1 : 0)).run();
    }
}

// Finds every processing report whose claim names no running process and puts it back in the
// queue; returns how many.
int SqliteStore::releaseAbandonedClaims() {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    Statement claims(db_, "SELECT id, claim FROM reports WHERE state = 'processing'");
    // The ids are collected first and updated after the SELECT has been read to its end, so the
    // table is not changed under an open scan.
    std::vector<std::int64_t> abandoned;
    while (claims.step()) {
        if (!ownerRuns(claims.text(1)))
            abandoned.push_back(claims.integer(0));
    }
    for (const auto id : abandoned) {
        Statement release(db_, "UPDATE reports SET state = 'queued', claim = NULL WHERE id = ?1");
        release.bind(1, id).run();
    }
    transaction.commit();
    return static_cast<int>(abandoned.size());
}

// Puts done, unpruned reports back in the queue, narrowed by signature or by received_at; any
// other filter kind adds no condition and requeues them all. Returns the number of reports
// changed.
int SqliteStore::requeue(const RequeueFilter& filter) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    // A pruned report has no PACK file left to process.
    std::string sql = "UPDATE reports SET state = 'queued', claim = NULL "
                      "WHERE state = 'done' AND pruned = 0";
    if (filter.kind == RequeueFilter::Kind::Signature)
        sql += " AND signature = ?1";
    if (filter.kind == RequeueFilter::Kind::Since)
        sql += " AND received_at >= ?1";
    Statement requeue(db_, sql.c_str());
    if (filter.kind == RequeueFilter::Kind::Signature)
        requeue.bind(1, filter.signature);
    if (filter.kind == RequeueFilter::Kind::Since)
        requeue.bind(1, filter.since);
    requeue.run();
    // Read before COMMIT, since sqlite3_changes reports on the most recent INSERT, UPDATE or
    // DELETE, the requeue itself.
    const int changed = sqlite3_changes(db_);
    transaction.commit();
    return changed;
}

// Built straight from the reports rather than the summaries, ordered by report count and then
// signature; the frames come from the verified report with the highest id.
std::vector<GroupView> SqliteStore::groups() {
    std::lock_guard guard(lock_);
    // A group is the verified reports of one signature: counts stay true after a reprocess
    // moves a report, and pruning files keeps the records that count.
    Statement query(db_,
                    "SELECT signature, count(*), min(received_at), max(received_at), "
                    "(SELECT top_frames FROM reports t WHERE t.outcome = 'verified' AND "
                    "t.signature = r.signature ORDER BY id DESC LIMIT 1) "
                    "FROM reports r WHERE outcome = 'verified' GROUP BY signature "
                    "ORDER BY count(*) DESC, signature");
    std::vector<GroupView> groups;
    while (query.step()) {
        GroupView group;
        group.signature = query.text(0);
        group.count = query.integer(1);
        group.firstSeen = query.integer(2);
        group.lastSeen = query.integer(3);
        group.topFrames = splitLines(query.text(4));
        if (group.topFrames.size() > kGroupTopFrames)
            group.topFrames.resize(kGroupTopFrames);
        groups.push_back(std::move(group));
    }
    // One more query per group lists every member id in id order, with its distinct products and
    // lks gathered in sets.
    for (auto& group : groups) {
        Statement members(db_, "SELECT id, product, lk FROM reports WHERE outcome = 'verified' "
                               "AND signature = ?1 ORDER BY id");
        members.bind(1, group.signature);
        std::set<std::string> products, lks;
        while (members.step()) {
            group.reportIds.push_back(members.integer(0));
            products.insert(members.text(1));
            lks.insert(members.text(2));
        }
        group.products.assign(products.begin(), products.end());
        group.lks.assign(lks.begin(), lks.end());
    }
    return groups;
}

// Returns nothing for an unknown id; otherwise the report row plus its files, threads with frames,
// and modules.
std::optional<ReportView> SqliteStore::report(std::int64_t id) {
    std::lock_guard guard(lock_);
    Statement query(db_,
                    "SELECT sha256, size, sender, received_at, arrivals, state, outcome, reason, "
                    "unique_name, lk, product, signal, signal_code, fault_address, signature, pruned "
                    "FROM reports WHERE id = ?1");
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    ReportView view;
    view.id = id;
    view.sha256 = query.text(0);
    view.size = static_cast<std::uint64_t>(query.integer(1));
    view.sender = query.text(2);
    view.receivedAt = query.integer(3);
    view.arrivals = query.integer(4);
    view.state = stateFromName(query.text(5));
    view.outcome = query.isNull(6) ? std::nullopt : outcomeFromName(query.text(6));
    view.reason = query.text(7);
    view.unique = query.text(8);
    view.lk = query.text(9);
    view.product = query.text(10);
    view.signal = static_cast<int>(query.integer(11));
    view.signalCode = static_cast<int>(query.integer(12));
    view.faultAddress = static_cast<std::uint64_t>(query.integer(13));
    view.signature = query.text(14);
    view.pruned = query.integer(15) != 0;

    Statement files(db_, "SELECT name, size, digest FROM report_files WHERE report_id = ?1 "
                         "ORDER BY position");
    files.bind(1, id);
    while (files.step())
        view.files.push_back({files.text(0), static_cast<std::uint64_t>(files.integer(1)),
                              files.text(2)});
    // Every thread, the crashing one first, each frame with its source line where known.
    Statement frames(db_, "SELECT thread_position, thread_id, crashing, module, offset, function, "
                          "source_file, source_line FROM report_frames WHERE report_id = ?1 "
                          "ORDER BY crashing DESC, thread_position, position");
    frames.bind(1, id);
    // Frames arrive sorted by thread, so a new thread entry starts whenever thread_position
    // changes from the previous row.
    std::int64_t thread = -1;
    while (frames.step()) {
        if (view.threads.empty() || frames.integer(0) != thread) {
            thread = frames.integer(0);
            view.threads.push_back({frames.integer(1), frames.integer(2) != 0, {}});
        }
        view.threads.back().frames.push_back(
            {frames.text(3), static_cast<std::uint64_t>(frames.integer(4)), frames.text(5),
             frames.text(6), static_cast<unsigned>(frames.integer(7))});
    }
    // Only when the first thread is marked crashing; a report without one leaves crashingFrames
    // empty.
    if (!view.threads.empty() && view.threads.front().crashing)
        view.crashingFrames = view.threads.front().frames;
    Statement modules(db_, "SELECT path, build_id, symbols_found FROM report_modules "
                           "WHERE report_id = ?1 ORDER BY position");
    modules.bind(1, id);
    while (modules.step())
        view.modules.push_back({modules.text(0), modules.text(1), modules.integer(2) != 0});
    return view;
}

// One row per state and outcome pair; queued and processing reports come with a NULL outcome,
// passed on as nullopt.
QueueCounts SqliteStore::counts() {
    std::lock_guard guard(lock_);
    Statement query(db_, "SELECT state, outcome, count(*) FROM reports GROUP BY state, outcome");
    QueueCounts counts;
    while (query.step()) {
        counts.add(query.text(0), query.isNull(1) ? std::nullopt : std::optional(query.text(1)),
                   query.integer(2));
    }
    return counts;
}

// Returns the id and sha256 of each finished, unpruned report received before cutoff, in id order.
std::vector<std::pair<std::int64_t, std::string>> SqliteStore::expiredReports(std::int64_t cutoff) {
    std::lock_guard guard(lock_);
    // Only finished reports: a queued one still needs its PACK file.
    Statement query(db_, "SELECT id, sha256 FROM reports WHERE received_at < ?1 AND pruned = 0 "
                         "AND state = 'done' ORDER BY id");
    query.bind(1, cutoff);
    std::vector<std::pair<std::int64_t, std::string>> expired;
    while (query.step())
        expired.emplace_back(query.integer(0), query.text(1));
    return expired;
}

// Only flags the row: its outcome, signature and group counts stay, and requeue and expiredReports
// skip it from then on.
void SqliteStore::markPruned(std::int64_t id) {
    std::lock_guard guard(lock_);
    Statement update(db_, "UPDATE reports SET pruned = 1 WHERE id = ?1");
    update.bind(1, id).run();
}

// Paging by id: pass the last id of the previous page as afterId to get the next ones; a negative
// limit in SQLite means no limit.
std::vector<std::int64_t> SqliteStore::reportIds(std::int64_t afterId, std::int64_t limit) {
    std::lock_guard guard(lock_);
    Statement query(db_, "SELECT id FROM reports WHERE id > ?1 ORDER BY id LIMIT ?2");
    query.bind(1, afterId).bind(2, limit);
    std::vector<std::int64_t> ids;
    while (query.step())
        ids.push_back(query.integer(0));
    return ids;
}

// Inserts the report under its own id inside one transaction; an id or sha256 that exists fails in
// the insert, and nothing of the report is kept.
void SqliteStore::importReport(const ReportView& report) {
    std::lock_guard guard(lock_);
    Transaction transaction(*this);
    const ProcessedReport details = detailsOf(report);
    const ReportState state = importedState(report);
    Statement insert(db_,
                     "INSERT INTO reports(id, sha256, size, sender, received_at, arrivals, state, "
                     "outcome, reason, unique_name, lk, product, signal, signal_code, "
                     "fault_address, signature, top_frames, pruned) VALUES (?1, ?2, ?3, ?4, ?5, "
                     "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    insert.bind(1, report.id).bind(2, report.sha256).bind(3, static_cast<std::int64_t>(report.size));
    insert.bind(4, report.sender).bind(5, report.receivedAt).bind(6, report.arrivals);
    insert.bind(7, std::string(stateName(state)));
    // Parameter 8 is left unbound for reports that are not done, which SQLite stores as a NULL
    // outcome.
    if (report.outcome && state == ReportState::Done)
        insert.bind(8, std::string(outcomeName(*report.outcome)));
    insert.bind(9, report.reason).bind(10, report.unique).bind(11, report.lk);
    insert.bind(12, report.product).bind(13, static_cast<std::int64_t>(report.signal));
    insert.bind(14, static_cast<std::int64_t>(report.signalCode));
    insert.bind(15, static_cast<std::int64_t>(report.faultAddress)).bind(16, report.signature);
    insert.bind(17, joinLines(details.topFrames));
    insert.bind(18, static_cast<std::int64_t>(report.pruned ? 1 : 0));
    insert.run();
    // The same rule as recordOutcome, so an imported verified report is counted in the group
    // summaries exactly once.
    if (state == ReportState::Done && report.outcome == ReportOutcome::Verified)
        countInGroup({report.signature, report.receivedAt, report.product, report.lk}, +1);
    writeDetails(report.id, details);
    transaction.commit();
}

}  // namespace ostrel::server
