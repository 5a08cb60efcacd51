// A hive file: one SQLite database holding a tree of keys and their values. Internal to the
// registry library.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace ostrel::registry {

inline constexpr std::int64_t kRootKeyId = 0;

// Who may read a hive file: everyone (the machine hive) or only its owner (a user hive).
enum class HiveFile { Shared, OwnerOnly };
// What a call does with a hive; decides how a missing file and SQLite failures are reported.
enum class HiveAccess { Read, Write };
// How a write batch ends.
enum class BatchEnd { Commit, RollBack };

class Statement;

class Hive {
  public:
    Hive(std::string path, HiveFile file);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    // The process-wide hive object for a file path.
    static std::shared_ptr<Hive> forPath(const std::string& path, HiveFile file);

    const std::string& path() const { return path_; }

    // Runs `body` with the connection under the hive's lock. For reads, a hive whose file does not
    // exist yet gives `absent` = true and no connection. Writes run in one IMMEDIATE transaction
    // that is committed when `body` returns ERROR_SUCCESS and rolled back otherwise.
    template <typename Body>
    LSTATUS read(Body body);
    template <typename Body>
    LSTATUS write(Body body);

    // Holds one write transaction open across several writes of this thread (see WriteBatch).
    LSTATUS beginBatch();
    LSTATUS endBatch(BatchEnd end);

  private:
    LSTATUS ensureOpen(HiveAccess intent);
    LSTATUS openExisting(HiveAccess intent);
    LSTATUS create();
    LSTATUS validate();
    LSTATUS initSchema();
    void closeDb();

    std::string path_;
    HiveFile file_;
    std::recursive_mutex mutex_;
    bool inBatch_ = false;
    bool batchFailed_ = false;
    sqlite3* db_ = nullptr;
    bool writable_ = false;

    friend class HiveTxn;
};

// What a body gets: the open connection (or none when the hive file does not exist).
struct HiveConn {
    sqlite3* db = nullptr;
    bool absent() const { return db == nullptr; }
};

LSTATUS mapSqlite(int rc, HiveAccess intent);

// One prepared statement, finalised on destruction.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepareStatus() const { return prepareRc_; }
    Statement& bind(int index, std::int64_t v);
    Statement& bind(int index, const std::string& text);
    Statement& bindBlob(int index, const std::vector<std::uint8_t>& bytes);
    int step();  // SQLITE_ROW, SQLITE_DONE or an error
    std::int64_t columnInt(int i) const;
    std::string columnText(int i) const;
    std::vector<std::uint8_t> columnBlob(int i) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepareRc_;
};

// Runs `body` in one IMMEDIATE transaction: committed when it returns ERROR_SUCCESS, rolled back
// otherwise.
template <typename Body>
LSTATUS inTransaction(sqlite3* db, Body body) {
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return mapSqlite(rc, HiveAccess::Write);
    LSTATUS st = body();
    if (st == ERROR_SUCCESS) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return ERROR_SUCCESS;
        st = mapSqlite(rc, HiveAccess::Write);
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return st;
}

template <typename Body>
LSTATUS Hive::read(Body body) {
    std::lock_guard lock(mutex_);
    LSTATUS st = ensureOpen(HiveAccess::Read);
    if (st == ERROR_FILE_NOT_FOUND)
        return body(HiveConn{});
    if (st != ERROR_SUCCESS)
        return st;
    return body(HiveConn{db_});
}

template <typename Body>
LSTATUS Hive::write(Body body) {
    std::lock_guard lock(mutex_);
    LSTATUS st = ensureOpen(HiveAccess::Write);
    if (st != ERROR_SUCCESS)
        return st;
    if (!writable_)
        return ERROR_ACCESS_DENIED;
    if (inBatch_) {
        st = body(HiveConn{db_});
        if (st != ERROR_SUCCESS)
            batchFailed_ = true;
        return st;
    }
    return inTransaction(db_, [&] { return body(HiveConn{db_}); });
}

}  // namespace ostrel::registry
