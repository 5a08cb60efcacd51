/*
 * Keeps one lazily opened SQLite connection per hive file. forPath shares one Hive per path; read
 * and write take its recursive mutex, call ensureOpen and run a body, while beginBatch and
 * endBatch hold the mutex and one IMMEDIATE transaction across several writes. ensureOpen
 * validates an existing file, writes the schema into an empty one, and creates a missing one for
 * writers only; mapSqlite turns SQLite codes into registry statuses that depend on whether the
 * caller reads or writes.
 */
#include "platform/registry/hive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace ostrel::registry {
namespace {

// "OSTR": marks a SQLite file as a hive, so that another database is never taken for one.
constexpr int kApplicationId = 0x4F535452;
// validate accepts only this user_version and initSchema writes it, so a file with any other value
// is ERROR_BADDB.
constexpr int kSchemaVersion = 1;
// Long enough for any real writer to finish; a stuck lock still ends in an error, not a hang.
constexpr int kBusyTimeoutMs = 30000;

// Keys and values are unique on their fold column within a parent, not on name; IF NOT EXISTS lets
// the script run over tables already present.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, fold));
)sql";

// Makes parents first; an existing directory counts as done and EEXIST covers a concurrent maker.
// A slash at index 0 ends the recursion, so "/" is never made, and "" (what create passes for a
// path like "/x") returns true.
bool makeDirs(const std::string& dir, mode_t mode) {
    if (dir.empty())
        return true;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash), mode))
        return false;
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    return true;
}

}  // namespace

LSTATUS mapSqlite(int rc, HiveAccess intent) {
    // Masking keeps the primary code, so an extended code such as SQLITE_BUSY_SNAPSHOT counts as
    // SQLITE_BUSY and lands in the default branch.
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return ERROR_SUCCESS;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
            return ERROR_BADDB;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_CANTOPEN:
            return intent == HiveAccess::Write ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
        default:
            return intent == HiveAccess::Write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// ---- Statement ---------------------------------------------------------------------------

Statement::Statement(sqlite3* db, const char* sql) {
    // A failed prepare is kept rather than reported here; step returns it, so callers see it where
    // they already check results.
    prepareRc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
}
Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t v) {
    sqlite3_bind_int64(stmt_, index, v);
    return *this;
}
Statement& Statement::bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string need not outlive the
    // statement.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bindBlob(int index, const std::vector<std::uint8_t>& bytes) {
    // A zero-length blob must still be a blob, not NULL.
    sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}
int Statement::step() {
    return prepareRc_ != SQLITE_OK ? prepareRc_ : sqlite3_step(stmt_);
}
std::int64_t Statement::columnInt(int i) const {
    return sqlite3_column_int64(stmt_, i);
}
std::string Statement::columnText(int i) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
}
std::vector<std::uint8_t> Statement::columnBlob(int i) const {
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
    int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

// ---- Hive --------------------------------------------------------------------------------

Hive::Hive(std::string path, HiveFile file) : path_(std::move(path)), file_(file) {}
Hive::~Hive() {
    closeDb();
}

// Entries are weak: while any caller holds the Hive, the same path yields the same object, mutex
// and connection; `file` matters only when a new one is made.
std::shared_ptr<Hive> Hive::forPath(const std::string& path, HiveFile file) {
    static std::mutex mapMutex;
    static std::map<std::string, std::weak_ptr<Hive>> hives;
    std::lock_guard lock(mapMutex);
    auto& slot = hives[path];
    if (auto hive = slot.lock())
        return hive;
    auto hive = std::make_shared<Hive>(path, file);
    slot = hive;
    return hive;
}

void Hive::closeDb() {
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    writable_ = false;
}

LSTATUS Hive::beginBatch() {
    mutex_.lock();  // held until endBatch: other threads wait, this thread's writes nest
    LSTATUS st = ensureOpen(HiveAccess::Write);
    if (st == ERROR_SUCCESS && !writable_)
        st = ERROR_ACCESS_DENIED;
    if (st == ERROR_SUCCESS) {
        int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        st = mapSqlite(rc, HiveAccess::Write);
    }
    // On any failure the lock is released here, so endBatch must follow only a successful
    // beginBatch.
    if (st != ERROR_SUCCESS) {
        mutex_.unlock();
        return st;
    }
    inBatch_ = true;
    batchFailed_ = false;
    return ERROR_SUCCESS;
}

LSTATUS Hive::endBatch(BatchEnd end) {
    LSTATUS st = ERROR_SUCCESS;
    const bool commit = end == BatchEnd::Commit;
    // batchFailed_ is set by write when a body inside the batch failed; a commit then becomes a
    // rollback reported as ERROR_CANTWRITE, while an asked-for rollback reports success.
    if (commit && !batchFailed_) {
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        st = mapSqlite(rc, HiveAccess::Write);
    } else {
        st = commit ? ERROR_CANTWRITE : ERROR_SUCCESS;
    }
    // Autocommit off means the transaction is still open (commit failed or was skipped), so it is
    // rolled back before the lock is released.
    if (sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inBatch_ = false;
    batchFailed_ = false;
    mutex_.unlock();
    return st;
}

LSTATUS Hive::ensureOpen(HiveAccess intent) {
    if (db_)
        return ERROR_SUCCESS;
    LSTATUS st = openExisting(intent);
    // Only writers create a missing file; a reader's ERROR_FILE_NOT_FOUND becomes an absent
    // connection in read.
    if (st == ERROR_FILE_NOT_FOUND && intent == HiveAccess::Write)
        st = create();
    return st;
}

LSTATUS Hive::openExisting(HiveAccess intent) {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_CANTOPEN;
    if (!S_ISREG(st.st_mode))
        return ERROR_BADDB;
    const bool canWrite = access(path_.c_str(), W_OK) == 0;
    if (st.st_size == 0) {
        // A file created but never initialised (a writer died before its first commit).
        if (intent == HiveAccess::Read)
            return ERROR_FILE_NOT_FOUND;
        if (!canWrite)
            return ERROR_ACCESS_DENIED;
    }
    int flags = canWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    int rc = sqlite3_open_v2(path_.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        closeDb();
        // Mapped as a read, so SQLITE_CANTOPEN gives ERROR_CANTOPEN here even for a writer.
        return mapSqlite(rc, HiveAccess::Read);
    }
    writable_ = canWrite;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // The size from stat chooses: an empty file gets the schema, any other is validated.
    LSTATUS v = st.st_size == 0 ? initSchema() : validate();
    if (v != ERROR_SUCCESS)
        closeDb();
    return v;
}

LSTATUS Hive::validate() {
    Statement app(db_, "PRAGMA application_id");
    int rc = app.step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_BUSY ? ERROR_CANTREAD : ERROR_BADDB;
    if (app.columnInt(0) != kApplicationId)
        return ERROR_BADDB;
    Statement ver(db_, "PRAGMA user_version");
    if (ver.step() != SQLITE_ROW || ver.columnInt(0) != kSchemaVersion)
        return ERROR_BADDB;
    Statement check(db_, "PRAGMA quick_check");
    rc = check.step();
    if (rc == SQLITE_BUSY)
        return ERROR_CANTREAD;
    if (rc != SQLITE_ROW || check.columnText(0) != "ok")
        return ERROR_BADDB;
    return ERROR_SUCCESS;
}

LSTATUS Hive::initSchema() {
    return inTransaction(db_, [&]() -> LSTATUS {
        // Another process may have initialised the file meanwhile.
        Statement app(db_, "PRAGMA application_id");
        const std::int64_t id = app.step() == SQLITE_ROW ? app.columnInt(0) : -1;
        if (id == kApplicationId)
            return ERROR_SUCCESS;
        if (id != 0)
            return ERROR_BADDB;
        Statement count(db_, "SELECT count(*) FROM sqlite_master");
        if (count.step() != SQLITE_ROW || count.columnInt(0) != 0)
            return ERROR_BADDB;  // some other database: leave it alone
        const std::string sql = std::string(kSchema) +
                                "PRAGMA application_id=" + std::to_string(kApplicationId) + ";" +
                                "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
        return mapSqlite(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr),
                         HiveAccess::Write);
    });
}

LSTATUS Hive::create() {
    const bool ownerOnly = file_ == HiveFile::OwnerOnly;
    const mode_t dirMode = ownerOnly ? 0700 : 0755;
    const mode_t fileMode = ownerOnly ? 0600 : 0644;
    auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && !makeDirs(path_.substr(0, slash), dirMode)) {
        return ERROR_ACCESS_DENIED;
    }
    // No O_EXCL: an existing file is opened too, which the size check below relies on.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, fileMode);
    if (fd < 0)
        return errno == EACCES || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    struct stat st {};
    // Only set the mode on a file this call created (still empty), whatever the umask says.
    if (fstat(fd, &st) == 0 && st.st_size == 0)
        fchmod(fd, fileMode);
    ::close(fd);
    // Reopening sees the empty file and writes the schema, or validates one that another process
    // filled first.
    return openExisting(HiveAccess::Write);
}

}  // namespace ostrel::registry
