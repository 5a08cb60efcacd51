// The embedded store: one SQLite database in WAL mode. Every statement binds its values; one
// connection per store object, used by one thread at a time (the object serializes its calls).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "server/store/report_store.h"

struct sqlite3;

namespace ostrel::server {

enum class StoreAccess { ReadWrite, ReadOnly };

class SqliteStore final : public ReportStore {
  public:
    // Opens (creating it 0600 when absent) the database at `path` and brings its schema up.
    // ReadOnly opens an existing database for reading only: the operators' commands never
    // take the write lock the server's uploads and workers need.
    explicit SqliteStore(const std::string& path, StoreAccess access = StoreAccess::ReadWrite);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    UploadRecord recordUpload(const NewUpload& upload) override;
    std::optional<Claim> claimNext(const std::string& owner) override;
    bool recordOutcome(const Claim& claim, const ProcessedReport& result) override;
    int releaseAbandonedClaims() override;
    int requeue(const RequeueFilter& filter) override;
    std::vector<GroupView> groups() override;
    std::optional<ReportView> report(std::int64_t id) override;
    QueueCounts counts() override;
    std::vector<std::pair<std::int64_t, std::string>> expiredReports(std::int64_t cutoff) override;
    void markPruned(std::int64_t id) override;

    std::vector<GroupSummary> topGroups(const TimeWindow& window, std::int64_t limit) override;
    std::optional<GroupSummary> group(const std::string& signature) override;
    std::vector<DailyCount> dailyCounts(const std::vector<std::string>& signatures,
                                        const TimeWindow& window) override;
    std::vector<ValueCount> productSpread(const std::string& signature) override;
    std::vector<ValueCount> lkSpread(const std::string& signature) override;
    std::vector<ReportListItem> groupReports(const std::string& signature, const Page& page) override;
    std::vector<ReportListItem> searchReports(const ReportSearch& search, const Page& page) override;
    void addUser(const UserRecord& user) override;
    bool setPassword(const std::string& name, const std::string& passwordHash) override;
    bool removeUser(const std::string& name) override;
    std::optional<UserRecord> findUser(const std::string& name) override;
    std::vector<UserRecord> users() override;
    void addSession(const SessionRecord& session) override;
    std::optional<SessionRecord> useSession(const std::string& tokenDigest, std::int64_t idleSince,
                                            std::int64_t now) override;
    void removeSession(const std::string& tokenDigest) override;
    std::vector<std::int64_t> reportIds(std::int64_t afterId, std::int64_t limit) override;
    void importReport(const ReportView& report) override;

  private:
    class Statement;
    class Transaction;
    // What a verified report adds to its group's summaries.
    struct GroupMember {
        std::string signature;
        std::int64_t receivedAt = 0;
        std::string product, lk;
    };
    void execute(const char* sql);
    std::int64_t schemaVersion(const std::string& path);
    void bringSchemaUp(const std::string& path);
    std::vector<ReportListItem> reportList(Statement& query);
    bool fillLifetime(GroupSummary& summary);
    std::optional<GroupMember> groupMember(std::int64_t id);
    void countInGroup(const GroupMember& member, int change);
    void writeDetails(std::int64_t id, const ProcessedReport& result);

    std::mutex lock_;
    sqlite3* db_ = nullptr;
    std::uint64_t claims_ = 0;
};

}  // namespace ostrel::server
