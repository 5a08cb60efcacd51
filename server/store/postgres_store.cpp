/*
 * A PostgreSQL-backed report store keeps uploaded crash reports, a work queue that workers claim
 * under time-limited leases, processed results with per-report files, frames and modules,
 * per-signature summaries for the console, and users and sessions. An upload enters through
 * recordUpload and waits as queued. A worker takes it with claimNext, which returns a claim token.
 * It hands the result back with recordOutcome, which writes only while that token is still current
 * and moves the report's count between signature summaries in the same transaction. Every
 * statement runs on one lazily reopened Connection owned by the store; methods using it hold
 * lock_, and multi-statement changes run inside a Transaction. The constructor refuses a database
 * whose schema is not at kPostgresSchemaVersion, and migrate brings it there.
 */
#include "postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "platform/text/utf.h"

namespace ostrel::server {
namespace {

// The schema, one entry per version: entry N-1 brings version N-1 to N. A new version appends
// a step; a released step never changes.
constexpr const char* kSteps[] = {
    R"sql(
CREATE TABLE reports (
  id BIGSERIAL PRIMARY KEY,
  sha256 TEXT NOT NULL UNIQUE,
  size BIGINT NOT NULL,
  sender TEXT NOT NULL,
  received_at BIGINT NOT NULL,
  arrivals BIGINT NOT NULL DEFAULT 1,
  state TEXT NOT NULL DEFAULT 'queued',
  claim TEXT,
  lease_until TIMESTAMPTZ,
  attempts INTEGER NOT NULL DEFAULT 0,
  outcome TEXT,
  reason TEXT NOT NULL DEFAULT '',
  unique_name TEXT NOT NULL DEFAULT '',
  lk TEXT NOT NULL DEFAULT '',
  product TEXT NOT NULL DEFAULT '',
  signal INTEGER NOT NULL DEFAULT 0,
  signal_code INTEGER NOT NULL DEFAULT 0,
  fault_address BIGINT NOT NULL DEFAULT 0,
  signature TEXT NOT NULL DEFAULT '',
  top_frames TEXT NOT NULL DEFAULT '',
  processed_at BIGINT,
  processing_seconds DOUBLE PRECISION NOT NULL DEFAULT 0,
  pruned BOOLEAN NOT NULL DEFAULT FALSE);
CREATE INDEX reports_queue ON reports(state, id);
CREATE INDEX reports_signature ON reports(signature, received_at) WHERE outcome = 'verified';
CREATE INDEX reports_received ON reports(received_at);
CREATE TABLE report_files (
  report_id BIGINT NOT NULL REFERENCES reports(id), position INTEGER NOT NULL,
  name TEXT NOT NULL, size BIGINT NOT NULL, digest TEXT NOT NULL,
  PRIMARY KEY (report_id, position));
CREATE TABLE report_frames (
  report_id BIGINT NOT NULL REFERENCES reports(id), thread_position INTEGER NOT NULL,
  thread_id BIGINT NOT NULL, crashing BOOLEAN NOT NULL, position INTEGER NOT NULL,
  module TEXT NOT NULL, "offset" BIGINT NOT NULL, function TEXT NOT NULL,
  source_file TEXT NOT NULL DEFAULT '', source_line INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (report_id, thread_position, position));
CREATE TABLE report_modules (
  report_id BIGINT NOT NULL REFERENCES reports(id), position INTEGER NOT NULL,
  path TEXT NOT NULL, build_id TEXT NOT NULL, symbols_found BOOLEAN NOT NULL,
  PRIMARY KEY (report_id, position));
CREATE TABLE users (
  name TEXT PRIMARY KEY, role TEXT NOT NULL, password_hash TEXT NOT NULL);
CREATE TABLE sessions (
  token_digest TEXT PRIMARY KEY, user_name TEXT NOT NULL REFERENCES users(name) ON DELETE CASCADE,
  csrf_token TEXT NOT NULL, last_used BIGINT NOT NULL);
)sql",
    // What the console lists, kept as summaries of the verified reports that recordOutcome
    // updates in its own transaction (counting 100,000 reports per page view would not answer
    // in time), filled here from the reports an older server verified.
    R"sql(
CREATE TABLE crash_groups (
  signature TEXT PRIMARY KEY, reports BIGINT NOT NULL,
  first_seen BIGINT NOT NULL, last_seen BIGINT NOT NULL);
CREATE TABLE group_days (
  signature TEXT NOT NULL, day BIGINT NOT NULL, reports BIGINT NOT NULL,
  PRIMARY KEY (signature, day));
CREATE INDEX group_days_day ON group_days(day, signature, reports);
CREATE TABLE group_values (
  signature TEXT NOT NULL, product TEXT NOT NULL, lk TEXT NOT NULL, reports BIGINT NOT NULL,
  PRIMARY KEY (signature, product, lk));
CREATE INDEX reports_verified_time ON reports(received_at, signature) WHERE outcome = 'verified';
INSERT INTO crash_groups(signature, reports, first_seen, last_seen)
  SELECT signature, count(*), min(received_at), max(received_at) FROM reports
  WHERE outcome = 'verified' GROUP BY signature;
INSERT INTO group_days(signature, day, reports)
  SELECT signature, received_at / 86400, count(*) FROM reports
  WHERE outcome = 'verified' GROUP BY signature, received_at / 86400;
INSERT INTO group_values(signature, product, lk, reports)
  SELECT signature, product, lk, count(*) FROM reports
  WHERE outcome = 'verified' GROUP BY signature, product, lk;
)sql",
};
// Ties the step list to the version number: adding a step without raising kPostgresSchemaVersion,
// or the reverse, stops the build, so migrate's loop over kSteps[from..version) never reads past
// the array.
static_assert(std::size(kSteps) == kPostgresSchemaVersion);

// Serializes concurrent `migrate` runs against one database.
constexpr const char* kMigrationLockKey = "74031";

// The database's clock: every machine's leases are measured against the same one.
constexpr const char* kNow = "extract(epoch from clock_timestamp())::bigint";
// kNow gives whole epoch seconds for the BIGINT processed_at column, while kLeaseNow gives a
// timestamp to compare with and compute lease_until (TIMESTAMPTZ). clock_timestamp is the wall
// clock at each call rather than the transaction's start, so a long transaction still judges
// leases against the present.
constexpr const char* kLeaseNow = "clock_timestamp()";

// Every store failure goes through here, so callers see one exception type whose code separates a
// retryable outage (Unavailable) from a bad query, a conflict or a schema mismatch; the message is
// prefixed and converted from UTF-8.
[[noreturn]] void fail(StoreErrorCode code, const std::string& text) {
    throw StoreError(code, text::fromUtf8("report store: " + text));
}

// A connection that broke, or a server shutting down or starting: retried later, not a fault
// of the request. SQLSTATE class 08 is "connection exception", 57P0x "operator intervention".
bool unreachable(const char* sqlState) {
    // No SQLSTATE means the error did not come from the server; that case answers false here, and
    // check decides it from the connection status instead.
    if (!sqlState)
        return false;
    const std::string state(sqlState);
    // rfind(prefix, 0) == 0 is a starts-with test: "08006" matches the class, "57P01" to "57P03"
    // match exactly, while "57P04" or "23505" do not.
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

// A parameter in libpq's text form; nullopt is SQL NULL.
using Param = std::optional<std::string>;
// The overloads of p turn each C++ value into the text form libpq passes for the column's type;
// the argument's static type picks the overload, so callers cast sizes and indexes to a listed
// type first.
Param p(std::int64_t value) { return std::to_string(value); }
// Unsigned values go through int64 to fit a BIGINT column: values of 2^63 and above come out
// negative (the largest uint64 is sent as "-1"), and readers such as report() cast the stored
// value back to uint64 to recover the same bits.
Param p(std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); }
Param p(int value) { return std::to_string(value); }
// "t" and "f" are boolean literals PostgreSQL's text input accepts, and the same first letters
// Rows::boolean reads back.
Param p(bool value) { return std::string(value ? "t" : "f"); }
Param p(double value) {
    char text[64];
    // Seventeen significant digits are enough for the DOUBLE PRECISION column to receive exactly
    // the same double: 0.1 is sent as 0.10000000000000001 rather than rounded.
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::string(text);
}
// Strings pass unchanged; libpq reads each parameter as a null-terminated string, so only the
// bytes before a first zero byte reach the server.
Param p(const std::string& value) { return value; }

}  // namespace

// The rows of one statement, cleared with their owner.
class Rows {
  public:
    // Takes ownership of the PGresult, which libpq leaves null when it could not build one; check
    // treats a null result as an unreachable database.
    explicit Rows(PGresult* result) : result_(result) {}
    // PQclear frees the result; a moved-from Rows holds null, which PQclear accepts without
    // effect.
    ~Rows() { PQclear(result_); }
    // Moving hands the result over and empties the source, so returning Rows from run clears the
    // result exactly once; copies are deleted because two would clear it twice.
    Rows(Rows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    // Rows are indexed from 0 to size()-1 and columns by their position in the SELECT list, so a
    // change in a column list must be matched by the reads that follow it.
    int size() const { return PQntuples(result_); }
    bool empty() const { return size() == 0; }
    // The explicit length keeps any embedded zero bytes; a NULL value reads as an empty string,
    // the same as the NOT NULL DEFAULT '' text columns hold.
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column),
                           static_cast<std::size_t>(PQgetlength(result_, row, column)));
    }
    std::int64_t integer(int row, int column) const {
        // strtoll parses the decimal text form; a NULL value (an empty string) reads as 0, so
        // callers that must tell NULL from 0 check isNull first, as schemaVersion and the outcome
        // reads do.
        return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
    }
    // Only the first character matters: a boolean's text form is "t" or "f", and NULL (an empty
    // string) reads as false.
    bool boolean(int row, int column) const { return PQgetvalue(result_, row, column)[0] == 't'; }
    bool isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    // PQcmdTuples gives the row count of an INSERT, UPDATE or DELETE as text, and an empty string
    // for other statements, which reads as 0.
    std::int64_t changed() const { return std::strtoll(PQcmdTuples(result_), nullptr, 10); }
    PGresult* raw() const { return result_; }

  private:
    PGresult* result_;
};

// Wraps one libpq connection opened in the constructor; every statement goes through run or
// script, and check turns any failed result into a StoreError.
class PostgresStore::Connection {
  public:
    // PQconnectdb blocks until the connection succeeds or fails and returns null only when it
    // cannot allocate, so a non-null handle still needs its status checked.
    explicit Connection(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
        if (!conn_)
            fail(StoreErrorCode::Unavailable, "out of memory");
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(conn_);
            // The failed handle is freed here because the destructor never runs for an object
            // whose constructor throws.
            PQfinish(conn_);
            fail(StoreErrorCode::Unavailable, "cannot reach the database: " + trimmed(why));
        }
        // Notices (an index that already exists...) are not the server's log lines.
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // True once the status is no longer CONNECTION_OK, e.g. after the server closed the socket;
    // PostgresStore::connection replaces such a connection on its next call, and Transaction skips
    // its ROLLBACK on it.
    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

    // Parameters go as text, with types inferred by the server from the statement (null type
    // array, null lengths, null formats, result format 0 for text); a nullopt entry becomes a null
    // pointer, which libpq sends as SQL NULL. The pointers in values point into params, which
    // lives for the whole call.
    Rows run(const char* sql, const std::vector<Param>& params = {}) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& param : params)
            values.push_back(param ? param->c_str() : nullptr);
        // PQexecParams accepts exactly one statement, which is why the multi-statement schema
        // steps go through script instead.
        Rows rows(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
        check(rows);
        return rows;
    }

    // Several statements without parameters (the schema steps).
    void script(const char* sql) {
        // PQexec without parameters runs several semicolon-separated statements in order; it stops
        // at the first error and returns that error, otherwise the last statement's result.
        Rows rows(PQexec(conn_, sql));
        check(rows);
    }

  private:
    // libpq messages end in a newline; trimming lets them sit inside the one-line StoreError text.
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
    // Sorts a failure into one of four codes, in this order. Connection trouble comes first: a
    // broken connection, no result at all, or a connection-class SQLSTATE gives Unavailable, so
    // the request can be retried later. SQLSTATE 23505, a unique violation, gives Conflict, e.g.
    // addUser with an existing name. Anything else gives Query.
    void check(const Rows& rows) {
        PGresult* raw = rows.raw();
        const ExecStatusType status = PQresultStatus(raw);
        // PQresultStatus of a null result is a fatal error, and the raw test makes that explicit;
        // both statements without rows and statements returning rows count as success.
        if (raw && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK))
            return;
        const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
        // Without a result the message comes from the connection, which keeps the last libpq
        // error.
        const std::string why = trimmed(raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_));
        if (broken() || !raw || unreachable(state))
            fail(StoreErrorCode::Unavailable, "the database is unreachable: " + why);
        if (state && std::string(state) == "23505")
            fail(StoreErrorCode::Conflict, why);
        fail(StoreErrorCode::Query, why);
    }

    // Owned: the destructor closes it with PQfinish, and copying is deleted so only one object
    // finishes a handle.
    PGconn* conn_;
};


namespace {

using Connection = PostgresStore::Connection;

// BEGIN ... COMMIT, rolled back when left by an exception.
class Transaction {
  public:
    // BEGIN runs in the constructor, so a Transaction exists only once the block is open; if BEGIN
    // throws, no destructor runs and no ROLLBACK is sent.
    explicit Transaction(Connection& db) : db_(db) { db_.run("BEGIN"); }
    // Leaving the scope without commit rolls back, so an exception from any statement undoes all
    // the earlier ones. recordOutcome returning false on a stale claim also ends here, releasing
    // the row lock groupMember took.
    ~Transaction() {
        if (done_ || db_.broken())
            return;
        try {
            db_.run("ROLLBACK");
        } catch (...) {  // the connection broke: the server rolls back itself
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // done_ is set only after COMMIT succeeded; if COMMIT throws, the destructor still tries
    // ROLLBACK, which on a live connection ends the failed block.
    void commit() {
        db_.run("COMMIT");
        done_ = true;
    }

  private:
    Connection& db_;
    bool done_ = false;
};

// 0 when the database has no schema of this server.
int schemaVersion(Connection& db) {
    // to_regclass answers NULL for a table that does not exist instead of raising an error, so a
    // fresh database reads as version 0 without aborting the caller's transaction.
    if (db.run("SELECT to_regclass('schema_version') IS NULL").boolean(0, 0))
        return 0;
    const Rows rows = db.run("SELECT max(version) FROM schema_version");
    // An empty schema_version table makes max() NULL, which also reads as 0; migrate reads it this
    // way right after creating that table.
    return rows.isNull(0, 0) ? 0 : static_cast<int>(rows.integer(0, 0));
}

// Passes only on an exact match. Each failure tells the operator which way the versions differ: no
// schema, a schema newer than this server (migrate cannot go back), or an older one to migrate
// forward.
void checkSchema(Connection& db) {
    const int found = schemaVersion(db);
    if (found == kPostgresSchemaVersion)
        return;
    if (found == 0)
        fail(StoreErrorCode::Schema,
             "the database has no schema yet: run 'ostrel-report-server migrate' first");
    if (found > kPostgresSchemaVersion)
        fail(StoreErrorCode::Schema, "the database was made by a newer server (schema " +
                                         std::to_string(found) + ", this one knows " +
                                         std::to_string(kPostgresSchemaVersion) + ")");
    fail(StoreErrorCode::Schema, "the database has schema " + std::to_string(found) +
                                     ": run 'ostrel-report-server migrate' to bring it to " +
                                     std::to_string(kPostgresSchemaVersion));
}

// The crashing thread's frames and every module, and the catalog's columns, of one report.
constexpr const char* kReportColumns =
    "SELECT sha256, size, sender, received_at, arrivals, state, outcome, reason, unique_name, lk, "
    "product, signal, signal_code, fault_address, signature, pruned FROM reports WHERE id = $1";

// The list view's columns in the order listItems reads them by position; the trailing space lets
// callers append their WHERE clause directly.
constexpr const char* kListColumns =
    "SELECT id, received_at, state, outcome, reason, unique_name, lk, product, signature, size "
    "FROM reports ";

// Turns each row into a list item by column position; a NULL outcome, for a report not done yet,
// stays nullopt, and size returns from BIGINT to uint64.
std::vector<ReportListItem> listItems(const Rows& rows) {
    std::vector<ReportListItem> items;
    for (int r = 0; r < rows.size(); ++r) {
        ReportListItem item;
        item.id = rows.integer(r, 0);
        item.receivedAt = rows.integer(r, 1);
        item.state = stateFromName(rows.text(r, 2));
        item.outcome = rows.isNull(r, 3) ? std::nullopt : outcomeFromName(rows.text(r, 3));
        item.reason = rows.text(r, 4);
        item.unique = rows.text(r, 5);
        item.lk = rows.text(r, 6);
        item.product = rows.text(r, 7);
        item.signature = rows.text(r, 8);
        item.size = static_cast<std::uint64_t>(rows.integer(r, 9));
        items.push_back(std::move(item));
    }
    return items;
}

// A page as the store runs it: never negative, never more than kMaxPageLimit rows.
std::vector<Param> pageParams(const Page& page) {
    // Example: offset -5 with limit -1 becomes offset 0 and limit 0, which returns no rows; a
    // limit above kMaxPageLimit is cut down to it.
    return {p(std::max<std::int64_t>(page.offset, 0)),
            p(std::clamp<std::int64_t>(page.limit, 0, kMaxPageLimit))};
}

// Each row is a (value, count) pair, kept in the order the query sorted them.
std::vector<ValueCount> valueCounts(const Rows& rows) {
    std::vector<ValueCount> values;
    for (int r = 0; r < rows.size(); ++r)
        values.push_back({rows.text(r, 0), rows.integer(r, 1)});
    return values;
}

// What a verified report adds to its group's summaries.
struct GroupMember {
    // The columns that pick a report's summary rows: signature keys crash_groups, signature with
    // received day keys group_days, and signature with product and lk keys group_values.
    std::string signature;
    std::int64_t receivedAt = 0;
    std::string product, lk;
};

// The report as its group's summaries count it; nullopt unless it is verified. FOR UPDATE:
// the row is read before it changes, and no other transaction may move it in between.
std::optional<GroupMember> groupMember(Connection& db, std::int64_t id) {
    // Only verified reports count in the summaries, so a missing id or any other outcome gives
    // nullopt and the caller moves no count; the row lock lasts until the caller's transaction
    // ends.
    const Rows rows = db.run("SELECT signature, received_at, product, lk FROM reports "
                             "WHERE id = $1 AND outcome = 'verified' FOR UPDATE",
                             {p(id)});
    if (rows.empty())
        return std::nullopt;
    return GroupMember{rows.text(0, 0), rows.integer(0, 1), rows.text(0, 2), rows.text(0, 3)};
}

// Adds (+1) or removes (-1) one report in its group's summaries; rows that reach 0 go. A
// removal runs after the report's row changed, so that first and last seen, read again from
// the reports (two index seeks), no longer see it.
void countInGroup(Connection& db, const GroupMember& member, int change) {
    // Integer division puts every second of one day in the same row; with the 86400 the schema
    // step divides by, received_at 90000 lands on day 1.
    const Param day = p(member.receivedAt / kSecondsPerDay);
    // The upsert adds change to an existing row, or inserts a row with reports = change; a removal
    // that finds no row thus leaves a -1 row, which the deletes at the end clear.
    db.run("INSERT INTO group_days(signature, day, reports) VALUES ($1, $2, $3) "
           "ON CONFLICT (signature, day) DO UPDATE SET reports = group_days.reports + $3",
           {member.signature, day, p(change)});
    db.run("INSERT INTO group_values(signature, product, lk, reports) VALUES ($1, $2, $3, $4) "
           "ON CONFLICT (signature, product, lk) DO UPDATE SET reports = group_values.reports + $4",
           {member.signature, member.product, member.lk, p(change)});
    // An addition can only widen the seen range, so LEAST and GREATEST with the new time suffice
    // without reading reports.
    if (change > 0) {
        db.run("INSERT INTO crash_groups(signature, reports, first_seen, last_seen) "
               "VALUES ($1, 1, $2, $2) ON CONFLICT (signature) DO UPDATE SET "
               "reports = crash_groups.reports + 1, "
               "first_seen = LEAST(crash_groups.first_seen, $2), "
               "last_seen = GREATEST(crash_groups.last_seen, $2)",
               {member.signature, p(member.receivedAt)});
    } else {
        // A removal cannot narrow the range from the old ends alone, so both ends are read again
        // from the verified reports still in the group; coalesce writes 0 when none remains.
        db.run("UPDATE crash_groups SET reports = reports - 1, "
               "first_seen = coalesce((SELECT min(received_at) FROM reports WHERE "
               "signature = $1 AND outcome = 'verified'), 0), "
               "last_seen = coalesce((SELECT max(received_at) FROM reports WHERE "
               "signature = $1 AND outcome = 'verified'), 0) WHERE signature = $1",
               {member.signature});
    }
    // Rows at zero or below go, so a group whose last report left disappears from the console
    // lists instead of showing 0; e.g. removing the only report of a day drops that day's
    // group_days row.
    for (const char* sql : {"DELETE FROM group_days WHERE signature = $1 AND reports <= 0",
                            "DELETE FROM group_values WHERE signature = $1 AND reports <= 0",
                            "DELETE FROM crash_groups WHERE signature = $1 AND reports <= 0"})
        db.run(sql, {member.signature});
}

}  // namespace

// Only these two URI schemes select this store; any other database string, such as a file path,
// gives false.
bool isPostgresUri(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

// Fails at construction rather than at the first request when the schema is missing or at another
// version; the connection opened for the check stays for later calls.
PostgresStore::PostgresStore(const std::string& uri, unsigned leaseSeconds)
    : uri_(uri), leaseSeconds_(leaseSeconds) {
    checkSchema(connection());
}

PostgresStore::~PostgresStore() = default;

// Opens the connection on first use and replaces it once broken, so after a database restart the
// next call reconnects. The old handle is closed before the new one connects; if connecting
// throws, db_ stays empty and the next call tries again.
PostgresStore::Connection& PostgresStore::connection() {
    if (!db_ || db_->broken()) {
        db_.reset();
        db_ = std::make_unique<Connection>(uri_);
    }
    return *db_;
}

// Works on its own connection rather than a store's, since a store cannot be built before the
// schema exists; the connection closes on return.
Migration PostgresStore::migrate(const std::string& uri) {
    Connection db(uri);
    // Two operators (or two machines' packages) migrating at once take turns.
    db.run("SELECT pg_advisory_lock($1)", {std::string(kMigrationLockKey)});
    Transaction transaction(db);
    // The version table is created inside the transaction, so a failed step leaves the database as
    // it was, without even an empty version table.
    db.run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // Example with the two steps kSteps holds: a database at version 1 runs only kSteps[1] and
    // returns a migration from 1, an empty one runs both from 0, and an up-to-date one runs none
    // from 2.
    Migration migration{schemaVersion(db), kPostgresSchemaVersion};
    // A newer schema is refused with checkSchema's message; the throw rolls the transaction back,
    // including the version table.
    if (migration.from > kPostgresSchemaVersion)
        checkSchema(db);
    for (int step = migration.from; step < kPostgresSchemaVersion; ++step)
        db.script(kSteps[step]);
    // The table keeps a single row: the old one is deleted and the current version written,
    // committed together with the steps.
    db.run("DELETE FROM schema_version");
    db.run("INSERT INTO schema_version(version) VALUES ($1)", {p(kPostgresSchemaVersion)});
    transaction.commit();
    return migration;
}

// The UNIQUE sha256 column makes the insert and the duplicate count one atomic statement, and
// RETURNING gives the id either way. The third upload of the same content returns the first
// report's id with arrivals 3, so it reads as a duplicate.
UploadRecord PostgresStore::recordUpload(const NewUpload& upload) {
    std::lock_guard guard(lock_);
    // One statement: two receivers given the same content at once make one report.
    const Rows rows = connection().run(
        "INSERT INTO reports(sha256, size, sender, received_at) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (sha256) DO UPDATE SET arrivals = reports.arrivals + 1 RETURNING id, arrivals",
        {p(upload.sha256), p(upload.size), p(upload.sender), p(upload.receivedAt)});
    UploadRecord record;
    record.reportId = rows.integer(0, 0);
    record.arrivals = rows.integer(0, 1);
    record.arrival = record.arrivals > 1 ? Arrival::Duplicate : Arrival::New;
    return record;
}

// Runs inside the caller's transaction. A report still processing whose lease ran out after
// kMaxClaimAttempts or more claims is finished as failed instead of claimed again, so a report
// that keeps losing its worker leaves the queue. Returns how many were failed.
int PostgresStore::failAbandoned(Connection& db) {
    const std::string reason = "processing abandoned " + std::to_string(kMaxClaimAttempts) +
                               " times (its worker died or lost the database)";
    // A report sent through the queue again may still count in its old group: read what it
    // was before it turns failed, so that it leaves the summaries with it.
    const Rows abandoned = db.run(
        (std::string("SELECT id FROM reports WHERE state = 'processing' AND lease_until < ") +
         kLeaseNow + " AND attempts >= $1 FOR UPDATE SKIP LOCKED")
            .c_str(),
        {p(kMaxClaimAttempts)});
    // Rows another transaction holds locked were skipped by SKIP LOCKED and wait for a later pass.
    for (int r = 0; r < abandoned.size(); ++r) {
        const std::int64_t id = abandoned.integer(r, 0);
        // Read per report before its update; a report verified by an earlier processing then
        // leaves its summaries after the row changed, as countInGroup requires.
        const auto before = groupMember(db, id);
        db.run((std::string("UPDATE reports SET state = 'done', claim = NULL, lease_until = NULL, "
                            "outcome = 'failed', reason = $2, processed_at = ") +
                kNow + " WHERE id = $1")
                   .c_str(),
               {p(id), reason});
        if (before)
            countInGroup(db, *before, -1);
    }
    return abandoned.size();
}

// Claims the lowest-id report that is queued or still processing with an expired lease.
// failAbandoned runs first in the same transaction, so reports that used up their attempts are
// already failed when the claim query looks. The claim sets a token of owner, '#' and a random
// UUID, a lease of leaseSeconds from now, and one more attempt.
std::optional<Claim> PostgresStore::claimNext(const std::string& owner) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    Transaction transaction(db);
    failAbandoned(db);
    // SKIP LOCKED: workers claiming at once each take a different report without waiting. A
    // lease that ran out makes its report claimable again; the new token makes the old
    // holder's outcome land nowhere.
    const Rows rows = db.run(
        (std::string("WITH next AS (SELECT id FROM reports WHERE state = 'queued' OR "
                     "(state = 'processing' AND lease_until < ") +
         kLeaseNow +
         ") ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) "
         "UPDATE reports r SET state = 'processing', claim = $1 || '#' || gen_random_uuid(), "
         "lease_until = " + kLeaseNow + " + make_interval(secs => $2), attempts = r.attempts + 1 FROM next "
         "WHERE r.id = next.id RETURNING r.id, r.sha256, r.claim")
            .c_str(),
        {owner, p(static_cast<std::int64_t>(leaseSeconds_))});
    // Commits even when nothing was claimable, so the reports failAbandoned closed stay closed.
    transaction.commit();
    if (rows.empty())
        return std::nullopt;
    // The token in the third column is what recordOutcome must present; each claim of the same
    // report gets a different one.
    return Claim{rows.integer(0, 0), rows.text(0, 1), rows.text(0, 2)};
}

// Writes the result only while the claim is current: the report still processing under the same
// token. A worker whose report was claimed again, released or requeued matches no row and gets
// false.
bool PostgresStore::recordOutcome(const Claim& claim, const ProcessedReport& result) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    Transaction transaction(db);
    const bool verified = result.outcome == ReportOutcome::Verified;
    // Read before the update: a report processed again leaves the group it was counted in.
    const auto before = groupMember(db, claim.reportId);
    // Only a verified result keeps signature and top frames; any other outcome stores empty
    // strings in both, replacing what an earlier verified processing left.
    const Rows rows = db.run(
        (std::string("UPDATE reports SET state = 'done', claim = NULL, lease_until = NULL, "
                     "outcome = $3, reason = $4, unique_name = $5, lk = $6, product = $7, "
                     "signal = $8, signal_code = $9, fault_address = $10, signature = $11, "
                     "top_frames = $12, processing_seconds = $13, processed_at = ") +
         kNow + " WHERE id = $1 AND state = 'processing' AND claim = $2 RETURNING received_at")
            .c_str(),
        {p(claim.reportId), p(claim.token), std::string(outcomeName(result.outcome)),
         p(result.reason), p(result.unique), p(result.lk), p(result.product), p(result.signal),
         p(result.signalCode), p(result.faultAddress),
         verified ? p(result.signature) : p(std::string()),
         verified ? p(joinLines(result.topFrames)) : p(std::string()), p(result.seconds)});
    // No row changed: the claim is stale, nothing is written, and the destructor's rollback
    // releases the lock groupMember took.
    if (rows.empty())
        return false;
    // The old membership leaves after the row changed, so the recomputed seen range excludes it;
    // the new one comes in with received_at from RETURNING. A report moving from signature A to B
    // gives A -1 and B +1; one reprocessed to the same signature goes out and in again, leaving
    // A's count unchanged.
    if (before)
        countInGroup(db, *before, -1);
    if (verified)
        countInGroup(db, {result.signature, rows.integer(0, 0), result.product, result.lk}, +1);
    // Details are replaced in the same transaction as the outcome, so a reader never sees a new
    // outcome with the previous processing's frames.
    writeDetails(db, claim.reportId, result);
    transaction.commit();
    return true;
}

// Deletes, then rewrites the three detail tables. Positions are the vector indexes, forming the
// primary keys with report_id and giving report() its order back. Each frame row carries its
// thread's index, id and crashing flag, so a thread without frames leaves no row.
void PostgresStore::writeDetails(Connection& db, std::int64_t id, const ProcessedReport& result) {
    db.run("DELETE FROM report_files WHERE report_id = $1", {p(id)});
    db.run("DELETE FROM report_frames WHERE report_id = $1", {p(id)});
    db.run("DELETE FROM report_modules WHERE report_id = $1", {p(id)});
    for (std::size_t i = 0; i < result.files.size(); ++i) {
        const auto& file = result.files[i];
        db.run("INSERT INTO report_files VALUES ($1, $2, $3, $4, $5)",
               {p(id), p(static_cast<std::int64_t>(i)), p(file.name), p(file.size), p(file.digest)});
    }
    for (std::size_t t = 0; t < result.threads.size(); ++t) {
        const auto& thread = result.threads[t];
        for (std::size_t f = 0; f < thread.frames.size(); ++f) {
            const auto& frame = thread.frames[f];
            // VALUES without a column list fills columns in declared order: report_id,
            // thread_position, thread_id, crashing, position, module, offset, function,
            // source_file, source_line.
            db.run("INSERT INTO report_frames VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                   {p(id), p(static_cast<std::int64_t>(t)), p(thread.threadId), p(thread.crashing),
                    p(static_cast<std::int64_t>(f)), p(frame.module), p(frame.offset),
                    p(frame.function), p(frame.sourceFile),
                    p(static_cast<std::int64_t>(frame.sourceLine))});
        }
    }
    for (std::size_t i = 0; i < result.modules.size(); ++i) {
        const auto& module = result.modules[i];
        db.run("INSERT INTO report_modules VALUES ($1, $2, $3, $4, $5)",
               {p(id), p(static_cast<std::int64_t>(i)), p(module.path), p(module.buildId),
                p(module.symbolsFound)});
    }
}

// Two passes in one transaction: reports past their attempts are failed first, then every other
// expired lease returns to queued with its claim cleared, so the old holder's token no longer
// matches. attempts is kept. The result adds both counts.
int PostgresStore::releaseAbandonedClaims() {
    std::lock_guard guard(lock_);
    // Across machines a process id says nothing: the lease is what tells an abandoned claim.
    Connection& db = connection();
    Transaction transaction(db);
    const int failed = failAbandoned(db);
    const auto released =
        db.run((std::string("UPDATE reports SET state = 'queued', claim = NULL, lease_until = NULL "
                            "WHERE state = 'processing' AND lease_until < ") +
                kLeaseNow)
                   .c_str())
            .changed();
    transaction.commit();
    return failed + static_cast<int>(released);
}

// Sends finished, unpruned reports back through the queue with attempts reset to 0. The kinds
// exclude each other, so at most one condition is added, always as $1; any other kind adds none
// and requeues them all. Summary counts stay until recordOutcome moves them.
int PostgresStore::requeue(const RequeueFilter& filter) {
    std::lock_guard guard(lock_);
    // A pruned report has no PACK file left to process.
    std::string sql = "UPDATE reports SET state = 'queued', claim = NULL, lease_until = NULL, "
                      "attempts = 0 WHERE state = 'done' AND NOT pruned";
    std::vector<Param> params;
    if (filter.kind == RequeueFilter::Kind::Signature) {
        sql += " AND signature = $1";
        params.push_back(filter.signature);
    }
    if (filter.kind == RequeueFilter::Kind::Since) {
        sql += " AND received_at >= $1";
        params.push_back(p(filter.since));
    }
    return static_cast<int>(connection().run(sql.c_str(), params).changed());
}

// Builds each group straight from the reports rather than the summaries: one grouped query, then
// one query per group for its report ids, products and lks. The sets sort and drop duplicates in
// std::string order. Top frames come from the group's highest id.
std::vector<GroupView> PostgresStore::groups() {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    const Rows rows = db.run(
        "SELECT signature, count(*), min(received_at), max(received_at), "
        "(SELECT top_frames FROM reports t WHERE t.outcome = 'verified' AND "
        "t.signature = r.signature ORDER BY id DESC LIMIT 1) "
        "FROM reports r WHERE outcome = 'verified' GROUP BY signature "
        "ORDER BY count(*) DESC, signature COLLATE \"C\"");
    std::vector<GroupView> groups;
    for (int r = 0; r < rows.size(); ++r) {
        GroupView group;
        group.signature = rows.text(r, 0);
        group.count = rows.integer(r, 1);
        group.firstSeen = rows.integer(r, 2);
        group.lastSeen = rows.integer(r, 3);
        group.topFrames = splitLines(rows.text(r, 4));
        // Keeps at most kGroupTopFrames lines of the joined frames.
        if (group.topFrames.size() > kGroupTopFrames)
            group.topFrames.resize(kGroupTopFrames);
        const Rows members = db.run("SELECT id, product, lk FROM reports WHERE outcome = "
                                    "'verified' AND signature = $1 ORDER BY id",
                                    {group.signature});
        std::set<std::string> products, lks;
        for (int m = 0; m < members.size(); ++m) {
            group.reportIds.push_back(members.integer(m, 0));
            products.insert(members.text(m, 1));
            lks.insert(members.text(m, 2));
        }
        group.products.assign(products.begin(), products.end());
        group.lks.assign(lks.begin(), lks.end());
        groups.push_back(std::move(group));
    }
    return groups;
}

// Reads the report row, then its files, frames and modules by position; an unknown id returns
// nullopt before any detail table is read.
std::optional<ReportView> PostgresStore::report(std::int64_t id) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    const Rows row = db.run(kReportColumns, {p(id)});
    if (row.empty())
        return std::nullopt;
    ReportView view;
    view.id = id;
    view.sha256 = row.text(0, 0);
    view.size = static_cast<std::uint64_t>(row.integer(0, 1));
    view.sender = row.text(0, 2);
    view.receivedAt = row.integer(0, 3);
    view.arrivals = row.integer(0, 4);
    view.state = stateFromName(row.text(0, 5));
    view.outcome = row.isNull(0, 6) ? std::nullopt : outcomeFromName(row.text(0, 6));
    view.reason = row.text(0, 7);
    view.unique = row.text(0, 8);
    view.lk = row.text(0, 9);
    view.product = row.text(0, 10);
    view.signal = static_cast<int>(row.integer(0, 11));
    view.signalCode = static_cast<int>(row.integer(0, 12));
    view.faultAddress = static_cast<std::uint64_t>(row.integer(0, 13));
    view.signature = row.text(0, 14);
    view.pruned = row.boolean(0, 15);

    const Rows files = db.run("SELECT name, size, digest FROM report_files WHERE report_id = $1 "
                              "ORDER BY position",
                              {p(id)});
    for (int r = 0; r < files.size(); ++r)
        view.files.push_back(
            {files.text(r, 0), static_cast<std::uint64_t>(files.integer(r, 1)), files.text(r, 2)});
    // Crashing threads sort first, then by thread and frame position, so the loop below can split
    // rows into threads wherever thread_position changes.
    const Rows frames = db.run(
        "SELECT thread_position, thread_id, crashing, module, \"offset\", function, source_file, "
        "source_line FROM report_frames WHERE report_id = $1 "
        "ORDER BY crashing DESC, thread_position, position",
        {p(id)});
    for (int r = 0; r < frames.size(); ++r) {
        const StoredFrame frame{frames.text(r, 3), static_cast<std::uint64_t>(frames.integer(r, 4)),
                                frames.text(r, 5), frames.text(r, 6),
                                static_cast<unsigned>(frames.integer(r, 7))};
        const bool crashing = frames.boolean(r, 2);
        if (crashing)
            view.crashingFrames.push_back(frame);
        // Example: thread positions 1, 1, 0, 0 with thread 1 crashing give two threads, the
        // crashing one first, each with its two frames.
        const bool sameThread = !view.threads.empty() && r > 0 &&
                                frames.integer(r - 1, 0) == frames.integer(r, 0);
        if (!sameThread)
            view.threads.push_back({frames.integer(r, 1), crashing, {}});
        view.threads.back().frames.push_back(frame);
    }
    const Rows modules = db.run("SELECT path, build_id, symbols_found FROM report_modules "
                                "WHERE report_id = $1 ORDER BY position",
                                {p(id)});
    for (int r = 0; r < modules.size(); ++r)
        view.modules.push_back({modules.text(r, 0), modules.text(r, 1), modules.boolean(r, 2)});
    return view;
}

// One grouped query gives a count per (state, outcome) pair; outcome is NULL for reports not done
// yet and reaches QueueCounts as nullopt.
QueueCounts PostgresStore::counts() {
    std::lock_guard guard(lock_);
    const Rows rows =
        connection().run("SELECT state, outcome, count(*) FROM reports GROUP BY state, outcome");
    QueueCounts counts;
    for (int r = 0; r < rows.size(); ++r) {
        counts.add(rows.text(r, 0), rows.isNull(r, 1) ? std::nullopt : std::optional(rows.text(r, 1)),
                   rows.integer(r, 2));
    }
    return counts;
}

// Returns id and sha256, by id, of done, unpruned reports received strictly before cutoff; a
// report markPruned flagged no longer appears here or in requeue.
std::vector<std::pair<std::int64_t, std::string>> PostgresStore::expiredReports(std::int64_t cutoff) {
    std::lock_guard guard(lock_);
    // Only finished reports: a queued one still needs its PACK file.
    const Rows rows = connection().run("SELECT id, sha256 FROM reports WHERE received_at < $1 AND "
                                       "NOT pruned AND state = 'done' ORDER BY id",
                                       {p(cutoff)});
    std::vector<std::pair<std::int64_t, std::string>> expired;
    for (int r = 0; r < rows.size(); ++r)
        expired.emplace_back(rows.integer(r, 0), rows.text(r, 1));
    return expired;
}

// Only sets the flag: the row, its details and its summary counts stay, so the console still lists
// the report.
void PostgresStore::markPruned(std::int64_t id) {
    std::lock_guard guard(lock_);
    connection().run("UPDATE reports SET pruned = TRUE WHERE id = $1", {p(id)});
}

// The console's reads, over the summaries recordOutcome keeps (crash_groups, group_days,
// group_values), the same way the SQLite store reads its own: a window counts its whole days
// from group_days and the part days at either end from the reports (splitWindow).

namespace {

// A text[] parameter in libpq's text form: every element quoted, so that no value (a comma, a
// brace, a quote in a signature) changes how the array reads.
Param textArray(const std::vector<std::string>& values) {
    // Example: the values a and b"c become {"a","b\"c"}, the quote escaped with a backslash; an
    // empty vector gives {}, which matches nothing in ANY and unnests to no rows. A size above 1
    // means an element is already written, so a comma comes first.
    std::string array = "{";
    for (const auto& value : values) {
        array += array.size() > 1 ? ",\"" : "\"";
        for (const char c : value) {
            if (c == '"' || c == '\\')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + "}";
}

// Fills the products, lks and top frames of `groups`, whose lifetime figures are read: three
// statements for the whole list, since each one is a round trip to the database.
void fillValuesAndFrames(Connection& db, std::vector<GroupSummary>& groups) {
    // Both reads pass the whole list as one text[] parameter. values maps each signature to its
    // products and lks; a group with no group_values rows still ends with empty lists, since
    // operator[] makes empty sets.
    std::vector<std::string> signatures;
    for (const auto& group : groups)
        signatures.push_back(group.signature);
    const Param listed = textArray(signatures);
    std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> values;
    const Rows rows = db.run(
        "SELECT signature, product, lk FROM group_values WHERE signature = ANY($1::text[])",
        {listed});
    for (int r = 0; r < rows.size(); ++r) {
        auto& [products, lks] = values[rows.text(r, 0)];
        products.insert(rows.text(r, 1));
        lks.insert(rows.text(r, 2));
    }
    // The newest report's frames stand for the group: a reprocess with better symbols names
    // them better, and the newest one has been through it.
    const Rows frames = db.run(
        "SELECT s, (SELECT top_frames FROM reports WHERE outcome = 'verified' AND signature = s "
        "ORDER BY received_at DESC, id DESC LIMIT 1) FROM unnest($1::text[]) AS s",
        {listed});
    // unnest gives one row per listed signature; when no verified report remains the subquery is
    // NULL, which text reads as "", so that group gets no top frames.
    std::map<std::string, std::string> framesOf;
    for (int r = 0; r < frames.size(); ++r)
        framesOf[frames.text(r, 0)] = frames.text(r, 1);
    for (auto& group : groups) {
        const auto& [products, lks] = values[group.signature];
        group.products.assign(products.begin(), products.end());
        group.lks.assign(lks.begin(), lks.end());
        group.topFrames = splitLines(framesOf[group.signature]);
        if (group.topFrames.size() > kGroupTopFrames)
            group.topFrames.resize(kGroupTopFrames);
    }
}

// The window's parameters in the order the window queries below number them.
std::vector<Param> windowParams(const WindowParts& parts) {
    // $1 and $2 bound the whole days read from group_days; $3 to $6 bound the part days before and
    // after, counted from reports; splitWindow decides the split.
    return {p(parts.firstDay),      p(parts.endDay),      p(parts.before.from),
            p(parts.before.until), p(parts.after.from), p(parts.after.until)};
}

}  // namespace

// Whole days come from group_days and part days as one row per verified report, summed per
// signature; UNION ALL keeps identical (signature, 1) rows, so two reports count twice. The join
// adds lifetime figures. Equal counts sort by last seen, then byte-ordered signature. A negative
// limit becomes 0.
std::vector<GroupSummary> PostgresStore::topGroups(const TimeWindow& window, std::int64_t limit) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    auto params = windowParams(splitWindow(window));
    params.push_back(p(std::max<std::int64_t>(limit, 0)));
    const Rows rows = db.run(
        "SELECT g.signature, w.n, g.reports, g.first_seen, g.last_seen FROM ("
        "SELECT signature, sum(n)::bigint AS n FROM ("
        "SELECT signature, reports AS n FROM group_days WHERE day >= $1 AND day < $2 "
        "UNION ALL SELECT signature, 1 FROM reports WHERE outcome = 'verified' "
        "AND received_at >= $3 AND received_at < $4 "
        "UNION ALL SELECT signature, 1 FROM reports WHERE outcome = 'verified' "
        "AND received_at >= $5 AND received_at < $6) AS counted GROUP BY signature) "
        "AS w JOIN crash_groups g ON g.signature = w.signature "
        "ORDER BY w.n DESC, g.last_seen DESC, g.signature COLLATE \"C\" LIMIT $7",
        params);
    std::vector<GroupSummary> summaries;
    for (int r = 0; r < rows.size(); ++r) {
        GroupSummary summary;
        summary.signature = rows.text(r, 0);
        summary.windowCount = rows.integer(r, 1);
        summary.totalCount = rows.integer(r, 2);
        summary.firstSeen = rows.integer(r, 3);
        summary.lastSeen = rows.integer(r, 4);
        summaries.push_back(std::move(summary));
    }
    // An empty page skips the follow-up queries, whose array parameter would be {}.
    if (!summaries.empty())
        fillValuesAndFrames(db, summaries);
    return summaries;
}

// Lifetime figures from crash_groups only; a signature never verified, or whose summary row was
// deleted at zero, gives nullopt.
std::optional<GroupSummary> PostgresStore::group(const std::string& signature) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    const Rows figures = db.run("SELECT reports, first_seen, last_seen FROM crash_groups "
                                "WHERE signature = $1",
                                {signature});
    if (figures.empty())
        return std::nullopt;
    std::vector<GroupSummary> one(1);
    one[0].signature = signature;
    one[0].totalCount = figures.integer(0, 0);
    one[0].windowCount = one[0].totalCount;  // no window: its whole life
    one[0].firstSeen = figures.integer(0, 1);
    one[0].lastSeen = figures.integer(0, 2);
    fillValuesAndFrames(db, one);
    return one[0];
}

// Uses topGroups' window split, with the signatures as $7 and seconds per day as $8, so part-day
// reports map to the same day numbers as group_days. A day without reports has no row.
std::vector<DailyCount> PostgresStore::dailyCounts(const std::vector<std::string>& signatures,
                                                   const TimeWindow& window) {
    std::lock_guard guard(lock_);
    auto params = windowParams(splitWindow(window));
    params.push_back(textArray(signatures));
    params.push_back(p(kSecondsPerDay));
    // Every group named in one statement: the top-crashes page asks for 50 at once.
    const Rows rows = connection().run(
        "SELECT signature, day, sum(n)::bigint FROM ("
        "SELECT signature, day, reports AS n FROM group_days WHERE signature = ANY($7::text[]) "
        "AND day >= $1 AND day < $2 "
        "UNION ALL SELECT signature, received_at / $8, 1 FROM reports "
        "WHERE signature = ANY($7::text[]) "
        "AND outcome = 'verified' AND received_at >= $3 AND received_at < $4 "
        "UNION ALL SELECT signature, received_at / $8, 1 FROM reports "
        "WHERE signature = ANY($7::text[]) "
        "AND outcome = 'verified' AND received_at >= $5 AND received_at < $6"
        ") AS counted GROUP BY signature, day ORDER BY signature COLLATE \"C\", day",
        params);
    std::vector<DailyCount> days;
    for (int r = 0; r < rows.size(); ++r)
        days.push_back({rows.text(r, 0), rows.integer(r, 1), rows.integer(r, 2)});
    return days;
}

// Sums group_values over lk per product; rows (p1, k1, 3) and (p1, k2, 2) give p1 with 5.
std::vector<ValueCount> PostgresStore::productSpread(const std::string& signature) {
    std::lock_guard guard(lock_);
    return valueCounts(connection().run(
        "SELECT product, sum(reports)::bigint AS n FROM group_values WHERE signature = $1 "
        "GROUP BY product ORDER BY n DESC, product COLLATE \"C\"",
        {signature}));
}

// The same sum taken over product, giving one count per lk.
std::vector<ValueCount> PostgresStore::lkSpread(const std::string& signature) {
    std::lock_guard guard(lock_);
    return valueCounts(connection().run(
        "SELECT lk, sum(reports)::bigint AS n FROM group_values WHERE signature = $1 "
        "GROUP BY lk ORDER BY n DESC, lk COLLATE \"C\"",
        {signature}));
}

// Newest first, with id breaking ties among reports of the same second, so consecutive pages
// neither overlap nor skip. pageParams supplies the offset as $2 and the limit as $3.
std::vector<ReportListItem> PostgresStore::groupReports(const std::string& signature,
                                                        const Page& page) {
    std::lock_guard guard(lock_);
    return listItems(connection().run(
        (std::string(kListColumns) +
         "WHERE outcome = 'verified' AND signature = $1 ORDER BY received_at DESC, id DESC "
         "OFFSET $2 LIMIT $3")
            .c_str(),
        {signature, pageParams(page)[0], pageParams(page)[1]}));
}

// Text filters are off when empty. The received range is half-open, from inclusive and until
// exclusive. $5::bigint and $7::text give the server the types it cannot infer from IS NULL alone.
std::vector<ReportListItem> PostgresStore::searchReports(const ReportSearch& search,
                                                         const Page& page) {
    std::lock_guard guard(lock_);
    // Each condition is written once; an empty value turns it off through its own parameter,
    // so the statement text never depends on what was searched.
    const Rows rows = connection().run(
        (std::string(kListColumns) +
         "WHERE ($1 = '' OR signature = $1) AND ($2 = '' OR unique_name = $2) AND "
         "($3 = '' OR product = $3) AND ($4 = '' OR lk = $4) AND "
         "($5::bigint IS NULL OR (received_at >= $5 AND received_at < $6)) AND "
         "($7::text IS NULL OR outcome = $7) "
         "ORDER BY received_at DESC, id DESC OFFSET $8 LIMIT $9")
            .c_str(),
        {search.signature, search.unique, search.product, search.lk,
         search.received ? p(search.received->from) : Param(),
         search.received ? p(search.received->until) : Param(),
         search.outcome ? Param(outcomeName(*search.outcome)) : Param(), pageParams(page)[0],
         pageParams(page)[1]});
    return listItems(rows);
}

// A name already taken fails through check with Conflict, since name is the primary key.
void PostgresStore::addUser(const UserRecord& user) {
    std::lock_guard guard(lock_);
    connection().run("INSERT INTO users(name, role, password_hash) VALUES ($1, $2, $3)",
                     {user.name, std::string(roleName(user.role)), user.passwordHash});
}

// Returns whether a user matched; the session delete runs and commits whether or not one did.
bool PostgresStore::setPassword(const std::string& name, const std::string& passwordHash) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    Transaction transaction(db);
    // A new password ends the sessions the old one opened.
    const bool changed =
        db.run("UPDATE users SET password_hash = $2 WHERE name = $1", {name, passwordHash})
            .changed() > 0;
    // Runs in the same transaction as the update, so no request sees the new password with
    // sessions from the old one.
    db.run("DELETE FROM sessions WHERE user_name = $1", {name});
    transaction.commit();
    return changed;
}

bool PostgresStore::removeUser(const std::string& name) {
    std::lock_guard guard(lock_);
    // Its sessions go with it (ON DELETE CASCADE).
    return connection().run("DELETE FROM users WHERE name = $1", {name}).changed() > 0;
}

// An unknown role reads as Viewer here, while users() refuses the same row.
std::optional<UserRecord> PostgresStore::findUser(const std::string& name) {
    std::lock_guard guard(lock_);
    const Rows rows =
        connection().run("SELECT role, password_hash FROM users WHERE name = $1", {name});
    if (rows.empty())
        return std::nullopt;
    return UserRecord{name, roleFromName(rows.text(0, 0)).value_or(UserRole::Viewer),
                      rows.text(0, 1)};
}

// Ordered by byte value of the name; the first unknown role stops the listing with a Query error.
std::vector<UserRecord> PostgresStore::users() {
    std::lock_guard guard(lock_);
    const Rows rows = connection().run(
        "SELECT name, role, password_hash FROM users ORDER BY name COLLATE \"C\"");
    std::vector<UserRecord> users;
    for (int r = 0; r < rows.size(); ++r) {
        const auto role = roleFromName(rows.text(r, 1));
        if (!role)
            fail(StoreErrorCode::Query, "user " + rows.text(r, 0) + " has an unknown role");
        users.push_back({rows.text(r, 0), *role, rows.text(r, 2)});
    }
    return users;
}

void PostgresStore::addSession(const SessionRecord& session) {
    std::lock_guard guard(lock_);
    connection().run("INSERT INTO sessions(token_digest, user_name, csrf_token, last_used) "
                     "VALUES ($1, $2, $3, $4)",
                     {session.tokenDigest, session.user, session.csrfToken, p(session.lastUsed)});
}

// Every session idle since before idleSince is deleted first, the looked-up one included, so such
// a token then misses the update and gets nullopt. A live one has last_used moved to now and
// returned with its user and CSRF token.
std::optional<SessionRecord> PostgresStore::useSession(const std::string& tokenDigest,
                                                       std::int64_t idleSince, std::int64_t now) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    Transaction transaction(db);
    // Every session idle since before `idleSince` ends, not only this one.
    db.run("DELETE FROM sessions WHERE last_used < $1", {p(idleSince)});
    const Rows rows = db.run("UPDATE sessions SET last_used = $2 WHERE token_digest = $1 "
                             "RETURNING user_name, csrf_token",
                             {tokenDigest, p(now)});
    transaction.commit();
    if (rows.empty())
        return std::nullopt;
    return SessionRecord{tokenDigest, rows.text(0, 0), rows.text(0, 1), now};
}

void PostgresStore::removeSession(const std::string& tokenDigest) {
    std::lock_guard guard(lock_);
    connection().run("DELETE FROM sessions WHERE token_digest = $1", {tokenDigest});
}

// Pages by id: pass the last id of the previous batch; afterId 0 starts at the first report. limit
// is passed as given.
std::vector<std::int64_t> PostgresStore::reportIds(std::int64_t afterId, std::int64_t limit) {
    std::lock_guard guard(lock_);
    const Rows rows = connection().run("SELECT id FROM reports WHERE id > $1 ORDER BY id LIMIT $2",
                                       {p(afterId), p(limit)});
    std::vector<std::int64_t> ids;
    for (int r = 0; r < rows.size(); ++r)
        ids.push_back(rows.integer(r, 0));
    return ids;
}

// Inserts the report under its own id with the state importedState gives; outcome is kept only for
// a done report. A done, verified report joins its summaries, details are written, and the id
// sequence moves to the highest id, so after importing ids up to 500 the next upload gets 501. A
// duplicate id fails as Conflict and rolls back.
void PostgresStore::importReport(const ReportView& report) {
    std::lock_guard guard(lock_);
    Connection& db = connection();
    Transaction transaction(db);
    const ProcessedReport details = detailsOf(report);
    const ReportState state = importedState(report);
    db.run("INSERT INTO reports(id, sha256, size, sender, received_at, arrivals, state, outcome, "
           "reason, unique_name, lk, product, signal, signal_code, fault_address, signature, "
           "top_frames, pruned) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
           "$14, $15, $16, $17, $18)",
           {p(report.id), p(report.sha256), p(report.size), p(report.sender), p(report.receivedAt),
            p(report.arrivals), std::string(stateName(state)),
            report.outcome && state == ReportState::Done ? Param(outcomeName(*report.outcome))
                                                         : Param(),
            p(report.reason), p(report.unique), p(report.lk), p(report.product), p(report.signal),
            p(report.signalCode), p(report.faultAddress), p(report.signature),
            p(joinLines(details.topFrames)), p(report.pruned)});
    if (state == ReportState::Done && report.outcome == ReportOutcome::Verified)
        countInGroup(db, {report.signature, report.receivedAt, report.product, report.lk}, +1);
    writeDetails(db, report.id, details);
    // New uploads continue after the imported ids.
    db.run("SELECT setval(pg_get_serial_sequence('reports', 'id'), max(id)) FROM reports");
    transaction.commit();
}

}  // namespace ostrel::server
