/*
 * Keeps profile data in one SQLite file with three tables: a flags word per object key, bytes per
 * key and property number, and a product_state row named 'active'. open() must succeed first;
 * every other method returns ADMIN_NOT_OPEN until it does, and a second open() on an open store
 * does nothing. Each method prepares one Statement, binds keys and names as UTF-8, steps it and
 * turns the SQLite result into an admin_status through statusOf. Writes are upserts on the primary
 * keys, and getFlags and getValue report a missing row as ADMIN_NOT_FOUND.
 */
#include "admin_protocol/profile_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/system/environment.h"
#include "platform/text/utf.h"

namespace ostrel::profiles {

namespace {

// A statement blocked by another connection's lock is retried for up to 2000 ms before it fails
// with ADMIN_BUSY.
constexpr int kBusyWaitMs = 2000;

// Made only by a writable open. IF NOT EXISTS leaves an existing file's rows alone, and a
// read-only open of a fresh file has none of these tables.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS objects(key TEXT PRIMARY KEY NOT NULL, flags INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS profile_values(key TEXT NOT NULL, id INTEGER NOT NULL,"
    " type INTEGER NOT NULL, name TEXT NOT NULL, flags INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(key, id));"
    "CREATE TABLE IF NOT EXISTS product_state(name TEXT PRIMARY KEY NOT NULL,"
    " value INTEGER NOT NULL);";

int statusOf(int rc) {
    // Extended result codes are masked to their primary code, so SQLITE_IOERR_READ counts as
    // SQLITE_IOERR and becomes ADMIN_IO_ERROR; ROW and DONE count as success.
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ADMIN_OK;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ADMIN_BUSY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ADMIN_CORRUPT;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ADMIN_CANNOT_OPEN;
        default:
            return ADMIN_IO_ERROR;
    }
}

// One prepared statement, finalized on every path.
class Statement {
  public:
    // A failed prepare is kept in rc_ and leaves stmt_ null; callers check ok() before binding or
    // stepping.
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    int prepareStatus() const { return statusOf(rc_); }
    void bind(int i, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as utf8(key) may be
        // destroyed right after the call.
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, std::int64_t n) { sqlite3_bind_int64(stmt_, i, n); }
    void bindBlob(int i, const std::vector<std::uint8_t>& bytes) {
        // An empty vector has no data pointer; a zero-length blob is still not NULL.
        static const std::uint8_t none = 0;
        sqlite3_bind_blob(stmt_, i, bytes.empty() ? &none : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(stmt_); }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) {
        const auto* p = sqlite3_column_text(stmt_, col);
        // A NULL column reads as empty; the length comes from sqlite3_column_bytes, so embedded
        // NULs are kept.
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::vector<std::uint8_t> blob(int col) {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        // SQLite gives a null pointer for a zero-length blob, which becomes an empty vector.
        return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

std::string utf8(const std::wstring& wide) {
    return ostrel::text::toUtf8(wide);
}

// Columns must come in the order id, type, name, flags, data, as the SELECTs of getValue and
// listValues list them.
StoredValue readRow(Statement& st) {
    StoredValue v;
    v.id = static_cast<std::int32_t>(st.integer(0));
    v.type = static_cast<std::int32_t>(st.integer(1));
    v.name = ostrel::text::fromUtf8(st.text(2));
    v.flags = static_cast<std::uint32_t>(st.integer(3));
    v.data = st.blob(4);
    return v;
}

}  // namespace

std::string databasePath() {
    // OSTREL_PROFILE_DB, when pathOverride gives a value for it, replaces the default path.
    return ostrel::sys::pathOverride("OSTREL_PROFILE_DB").value_or("/var/lib/ostrel/profiles.db");
}

std::string describeStatus(int status) {
    switch (status) {
        case ADMIN_OK:
            return "no error";
        case ADMIN_NOT_OPEN:
            return "the database is not open";
        case ADMIN_CANNOT_OPEN:
            return "it cannot be opened (missing folder, no permission or not a database)";
        case ADMIN_BUSY:
            return "another program holds it locked";
        case ADMIN_CORRUPT:
            return "it is damaged or not a database";
        case ADMIN_NOT_FOUND:
            return "no such object or value";
        case ADMIN_BAD_ARGUMENT:
            return "a length outside the value";
        case ADMIN_IO_ERROR:
            return "a storage error";
        case ADMIN_NO_DATABASE:
            return "there is no database there";
        default:
            // A status outside the enum is shown by its number.
            return "status " + std::to_string(status);
    }
}

ProfileStore::ProfileStore(std::string path) : path_(std::move(path)) {}

ProfileStore::~ProfileStore() {
    close();
}

int ProfileStore::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        // Cleared so that a later open() opens the file again.
        db_ = nullptr;
    }
    return ADMIN_OK;
}

// ExistingReadOnly first checks that the file exists and answers ADMIN_NO_DATABASE without
// creating it; if the check itself errors, it goes on. rc stays SQLITE_CANTOPEN there, so it goes
// straight to the read-only open. Any other mode tries to open or create the file for writing and
// falls back to read-only on failure. An open store returns ADMIN_OK whatever mode is asked, so a
// store opened read-only stays read-only.
int ProfileStore::open(OpenMode mode) {
    if (db_) {
        return ADMIN_OK;
    }
    sqlite3* db = nullptr;
    int rc = SQLITE_CANTOPEN;
    if (mode == OpenMode::ExistingReadOnly) {
        std::error_code ec;
        if (!std::filesystem::exists(path_, ec) && !ec) {
            return ADMIN_NO_DATABASE;
        }
    } else {
        rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    }
    bool writable = rc == SQLITE_OK;
    if (!writable) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed before the
        // read-only attempt.
        sqlite3_close_v2(db);
        db = nullptr;
        rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            // An open failure with no closer mapping is reported as ADMIN_CANNOT_OPEN, not
            // ADMIN_IO_ERROR.
            return statusOf(rc) == ADMIN_IO_ERROR ? ADMIN_CANNOT_OPEN : statusOf(rc);
        }
    }
    sqlite3_busy_timeout(db, kBusyWaitMs);
    // Reading the schema is what detects a file that is not a database or is damaged.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && writable) {
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
        if ((rc & 0xff) == SQLITE_READONLY) {
            rc = SQLITE_OK;  // a read-only copy still serves reads
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return statusOf(rc) == ADMIN_IO_ERROR ? ADMIN_CANNOT_OPEN : statusOf(rc);
    }
    // db_ is set only after every check, so a failed open leaves the store closed and open() can
    // be tried again.
    db_ = db;
    return ADMIN_OK;
}

int ProfileStore::hasTable(const char* name, bool& exists) {
    // Needed because a read-only open never runs kSchema, so the tables may be absent.
    Statement st(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, std::string(name));
    const int rc = st.step();
    exists = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ADMIN_OK : statusOf(rc);
}

int ProfileStore::isActive(bool& active) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    // A database that no writer has touched (opened read-only) has no tables yet.
    bool exists = false;
    // A missing table is not an error: active reads false and the status is ADMIN_OK.
    if (const int status = hasTable("product_state", exists); status != ADMIN_OK || !exists) {
        active = false;
        return status;
    }
    Statement st(db_, "SELECT value FROM product_state WHERE name = 'active'");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        active = st.integer(0) != 0;
        return ADMIN_OK;
    }
    if (rc == SQLITE_DONE) {
        active = false;  // never set: the product has not been switched on
        return ADMIN_OK;
    }
    return statusOf(rc);
}

int ProfileStore::setActive(bool active) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    // Upserts the single 'active' row. On a read-only or never-written file, the prepare or the
    // step fails with a code that statusOf maps to ADMIN_IO_ERROR.
    Statement st(db_,
                 "INSERT INTO product_state(name, value) VALUES('active', ?1)"
                 " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, std::int64_t{active ? 1 : 0});
    return statusOf(st.step());
}

int ProfileStore::getFlags(const std::wstring& key, std::uint32_t& flags) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    Statement st(db_, "SELECT flags FROM objects WHERE key = ?1");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, utf8(key));
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        flags = static_cast<std::uint32_t>(st.integer(0));
        return ADMIN_OK;
    }
    return rc == SQLITE_DONE ? ADMIN_NOT_FOUND : statusOf(rc);
}

int ProfileStore::setFlags(const std::wstring& key, std::uint32_t flags) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    Statement st(db_,
                 "INSERT INTO objects(key, flags) VALUES(?1, ?2)"
                 " ON CONFLICT(key) DO UPDATE SET flags = excluded.flags");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, utf8(key));
    // Widened to int64, so a word above 0x7FFFFFFF is stored as a positive number and reads back
    // unchanged through getFlags.
    st.bind(2, std::int64_t{flags});
    return statusOf(st.step());
}

int ProfileStore::hasValue(const std::wstring& key, std::int32_t id, bool& exists) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    Statement st(db_, "SELECT 1 FROM profile_values WHERE key = ?1 AND id = ?2");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, utf8(key));
    st.bind(2, std::int64_t{id});
    const int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return statusOf(rc);
    }
    // exists is written only when the query succeeds.
    exists = rc == SQLITE_ROW;
    return ADMIN_OK;
}

int ProfileStore::getValue(const std::wstring& key, std::int32_t id, StoredValue& value) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    Statement st(db_,
                 "SELECT id, type, name, flags, data FROM profile_values"
                 " WHERE key = ?1 AND id = ?2");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, utf8(key));
    st.bind(2, std::int64_t{id});
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        value = readRow(st);
        return ADMIN_OK;
    }
    return rc == SQLITE_DONE ? ADMIN_NOT_FOUND : statusOf(rc);
}

int ProfileStore::setValue(const std::wstring& key, const StoredValue& value) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    // Replaces the type, name, flags and data of an existing (key, id) row. No objects row is
    // made, which is why listObjects also reads keys from profile_values.
    Statement st(db_,
                 "INSERT INTO profile_values(key, id, type, name, flags, data)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(key, id) DO UPDATE SET"
                 " type = excluded.type, name = excluded.name, flags = excluded.flags,"
                 " data = excluded.data");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, utf8(key));
    st.bind(2, std::int64_t{value.id});
    st.bind(3, std::int64_t{value.type});
    st.bind(4, utf8(value.name));
    st.bind(5, std::int64_t{value.flags});
    st.bindBlob(6, value.data);
    return statusOf(st.step());
}

int ProfileStore::listValues(const std::wstring& key, std::vector<StoredValue>& values) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    Statement st(db_,
                 "SELECT id, type, name, flags, data FROM profile_values WHERE key = ?1"
                 " ORDER BY id");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    st.bind(1, utf8(key));
    // values is cleared first; a step error midway returns its status with the rows read so far
    // left in values.
    values.clear();
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        values.push_back(readRow(st));
    }
    return statusOf(rc);
}

int ProfileStore::listObjects(std::vector<ProfileObject>& objects) {
    if (!db_) {
        return ADMIN_NOT_OPEN;
    }
    objects.clear();
    bool haveObjects = false, haveValues = false;
    if (int status = hasTable("objects", haveObjects); status != ADMIN_OK) {
        return status;
    }
    if (int status = hasTable("profile_values", haveValues); status != ADMIN_OK) {
        return status;
    }
    if (!haveObjects || !haveValues) {
        return ADMIN_OK;  // never written: no objects
    }
    // An object may have only flags or only values.
    Statement st(db_, "SELECT key FROM objects UNION SELECT key FROM profile_values");
    if (!st.ok()) {
        return st.prepareStatus();
    }
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        objects.push_back(describeObject(ostrel::text::fromUtf8(st.text(0))));
    }
    // On a failed step the partial list is dropped, so the caller never sees only some of the
    // objects.
    if (rc != SQLITE_DONE) {
        objects.clear();
        return statusOf(rc);
    }
    // UNION has already merged keys found in both tables; sortObjects gives the console's order.
    sortObjects(objects);
    return ADMIN_OK;
}

}  // namespace ostrel::profiles
