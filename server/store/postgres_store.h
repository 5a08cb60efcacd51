// The shared store: the records and the work queue in one PostgreSQL database, so receivers and
// workers on any number of machines share them. libpq's C API, one connection per store object
// (used by one thread at a time: the object serializes its calls), every value a parameter.
// A connection lost in the middle of a call raises StoreError(Unavailable); the next call
// connects again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "server/config/server_settings.h"
#include "server/store/report_store.h"

namespace ostrel::server {

// The schema this build reads and writes; `migrate` brings a database up to it.
inline constexpr int kPostgresSchemaVersion = 2;
// A report claimed this many times without an outcome (each claim's worker died or lost it)
// is marked failed and not claimed again: it is more likely to kill workers than to finish.
inline constexpr int kMaxClaimAttempts = 3;

// True when `database` names a PostgreSQL database (a postgresql:// or postgres:// URI).
bool isPostgresUri(const std::string& database);

struct Migration {
    int from = 0;  // 0: the database had no schema
    int to = 0;
};

class PostgresStore final : public ReportStore {
  public:
    // Connects to `uri` and checks that its schema is the one this build knows; throws
    // StoreError(Schema) naming what to do when it is absent, older or newer, and
    // StoreError(Unavailable) when the database cannot be reached.
    PostgresStore(const std::string& uri, unsigned leaseSeconds = kDefaultLeaseSeconds);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    // Creates or upgrades the schema of `uri`; a database made by a newer build is refused.
    static Migration migrate(const std::string& uri);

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

    class Connection;

  private:
    Connection& connection();
    void writeDetails(Connection& db, std::int64_t id, const ProcessedReport& result);
    int failAbandoned(Connection& db);

    std::mutex lock_;
    std::string uri_;
    unsigned leaseSeconds_;
    std::unique_ptr<Connection> db_;
};

}  // namespace ostrel::server
