// What only the shared database does: several connections (machines) at once, leases on
// claims, the versioned schema, and a database that goes away.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <tuple>

#include "server/store/postgres_store.h"
#include "tests/server/pg_database.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrel::server;
using ostrel::server::testing::freshPostgresDatabase;
using ostrel::server::testing::migratedPostgresDatabase;

// Opens a new connection for each statement and fails the test unless PGRES_COMMAND_OK comes back,
// so a statement returning rows would fail here.
void runSql(const std::string& uri, const std::string& sql) {
    const std::unique_ptr<PGconn, decltype(&PQfinish)> db(PQconnectdb(uri.c_str()), &PQfinish);
    const std::unique_ptr<PGresult, decltype(&PQclear)> done(PQexec(db.get(), sql.c_str()), &PQclear);
    ASSERT_EQ(PQresultStatus(done.get()), PGRES_COMMAND_OK) << PQerrorMessage(db.get());
}

// When action throws nothing, it records a failure and returns Query only so the caller's
// comparison has a value.
StoreErrorCode codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const StoreError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no StoreError";
    return StoreErrorCode::Query;
}

ProcessedReport verified(const std::string& signature) {
    ProcessedReport result;
    result.outcome = ReportOutcome::Verified;
    result.signature = signature;
    return result;
}

// Four connections each upload the same 30 contents, and uploads of equal content merge, so 30
// reports are queued. One more upload of sha0 from reader makes its arrivals 4 + 1 = 5.
TEST(PostgresStore, ReceiversAndWorkersOnSeveralConnectionsShareOneQueue) {
    const std::string uri = migratedPostgresDatabase();
    constexpr int kConnections = 4;
    constexpr int kContents = 30;
    // Every connection receives the same contents at the same time: one report each.
    std::vector<std::thread> receivers;
    for (int c = 0; c < kConnections; ++c) {
        receivers.emplace_back([&uri] {
            PostgresStore store(uri);
            for (int i = 0; i < kContents; ++i)
                store.recordUpload({"sha" + std::to_string(i), 10, "127.0.0.1", 1000 + i});
        });
    }
    for (auto& thread : receivers)
        thread.join();
    PostgresStore reader(uri);
    EXPECT_EQ(reader.counts().queued, kContents);
    EXPECT_EQ(reader.report(reader.recordUpload({"sha0", 10, "x", 1}).reportId)->arrivals,
              kConnections + 1);

    // Workers claiming at once never get the same report, and take them all.
    std::vector<std::vector<std::int64_t>> claimed(kConnections);
    std::vector<std::thread> workers;
    for (int c = 0; c < kConnections; ++c) {
        // Each worker claims at most kContents times and stops early once claimNext finds nothing;
        // the claimer name joins the pid and the worker number.
        workers.emplace_back([&uri, &claimed, c] {
            PostgresStore store(uri);
            for (int bound = 0; bound < kContents; ++bound) {
                const auto claim = store.claimNext(std::to_string(getpid()) + "/w" + std::to_string(c));
                if (!claim)
                    break;
                claimed[c].push_back(claim->reportId);
                store.recordOutcome(*claim, verified("s"));
            }
        });
    }
    for (auto& thread : workers)
        thread.join();
    // The multiset keeps duplicates, so 30 entries with 30 distinct ids mean every report was
    // claimed exactly once; all were verified with signature "s", forming one group of 30.
    std::multiset<std::int64_t> all;
    for (const auto& ids : claimed)
        all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kContents));
    EXPECT_EQ(std::set<std::int64_t>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(reader.groups().at(0).count, kContents);
}

// A lease of 0 seconds is over at once, so the second claim takes the same report with a new
// token, and the outcome sent with the first token is refused. After the third claim, the fourth
// finds the report abandoned 3 times, marked Done and Failed, and forming no group.
TEST(PostgresStore, AnExpiredLeaseHandsTheReportOnAndThreeAbandonmentsFailIt) {
    const std::string uri = migratedPostgresDatabase();
    PostgresStore expiring(uri, 0);  // every claim's lease is over at once
    const auto id = expiring.recordUpload({"aa", 1, "x", 1}).reportId;
    const auto first = expiring.claimNext("1/dead");
    const auto second = expiring.claimNext("2/alive");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->reportId, id);
    EXPECT_NE(second->token, first->token);
    // The first holder comes back too late: its outcome is not written.
    EXPECT_FALSE(expiring.recordOutcome(*first, verified("late")));
    EXPECT_EQ(expiring.report(id)->state, ReportState::Processing);
    ASSERT_TRUE(expiring.claimNext("3/alive"));
    // Claimed three times, never finished: failed, never claimed again.
    EXPECT_FALSE(expiring.claimNext("4/alive"));
    const auto report = expiring.report(id);
    EXPECT_EQ(report->state, ReportState::Done);
    EXPECT_EQ(report->outcome, ReportOutcome::Failed);
    EXPECT_NE(report->reason.find("abandoned 3 times"), std::string::npos) << report->reason;
    EXPECT_TRUE(expiring.groups().empty());

    // A lease still running keeps the report with its holder.
    PostgresStore lasting(uri, 600);
    lasting.recordUpload({"bb", 1, "x", 1});
    const auto held = lasting.claimNext("5/alive");
    ASSERT_TRUE(held);
    EXPECT_FALSE(lasting.claimNext("6/alive"));
    EXPECT_EQ(lasting.releaseAbandonedClaims(), 0);
    EXPECT_TRUE(lasting.recordOutcome(*held, verified("s")));
}

// A database without a schema is refused by the constructor. The first migrate starts from 0, a
// second one starts and ends at the current version, and once the stored version is raised by one,
// both the constructor and migrate refuse it.
TEST(PostgresStore, TheSchemaIsMigratedOnceAndAnUnknownOneIsRefused) {
    const std::string uri = freshPostgresDatabase();
    EXPECT_EQ(codeOf([&] { PostgresStore store(uri); }), StoreErrorCode::Schema);
    EXPECT_EQ(PostgresStore::migrate(uri).from, 0);
    const auto again = PostgresStore::migrate(uri);  // harmless when up to date
    EXPECT_EQ(again.from, kPostgresSchemaVersion);
    EXPECT_EQ(again.to, kPostgresSchemaVersion);
    PostgresStore(uri).recordUpload({"aa", 1, "x", 1});

    runSql(uri, "UPDATE schema_version SET version = version + 1");
    try {
        PostgresStore store(uri);
        ADD_FAILURE() << "a newer schema was accepted";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), StoreErrorCode::Schema);
        EXPECT_NE(std::string(error.what()).find("newer server"), std::string::npos) << error.what();
    }
    EXPECT_EQ(codeOf([&] { PostgresStore::migrate(uri); }), StoreErrorCode::Schema);
}

// Three reports are verified at 3 days + 5 s, 4 days and 7 s, under the signatures one, one and
// two. Dropping the summary tables and setting the version back to 1 makes migrate rebuild them:
// "one" then has a count of 2 and spans day 3 to day 4, leads the two top groups, and has two
// daily rows.
TEST(PostgresStore, AnUpgradeFillsTheGroupSummariesFromTheReportsItHolds) {
    const std::string uri = migratedPostgresDatabase();
    {
        PostgresStore store(uri);
        for (const auto& [sha, at, signature] :
             {std::tuple{"a1", 86400 * 3 + 5, "one"}, {"a2", 86400 * 4, "one"}, {"a3", 7, "two"}}) {
            // Only the upload just made is queued, so claimNext("w") returns that report.
            store.recordUpload({sha, 1, "x", at});
            ASSERT_TRUE(store.recordOutcome(*store.claimNext("w"), verified(signature)));
        }
    }
    // The database as the first schema left it: reports, no summaries.
    runSql(uri, "DROP TABLE crash_groups, group_days, group_values; "
                "DROP INDEX reports_verified_time; UPDATE schema_version SET version = 1");
    EXPECT_EQ(codeOf([&] { PostgresStore store(uri); }), StoreErrorCode::Schema);
    EXPECT_EQ(PostgresStore::migrate(uri).from, 1);
    PostgresStore store(uri);
    const auto one = store.group("one");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->totalCount, 2);
    EXPECT_EQ(one->firstSeen, 86400 * 3 + 5);
    EXPECT_EQ(one->lastSeen, 86400 * 4);
    const auto top = store.topGroups({0, 86400 * 10}, 5);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].signature, "one");
    EXPECT_EQ(store.dailyCounts({"one"}, {0, 86400 * 10}).size(), 2u);
}

// A socket folder with no server gives Unavailable at construction. Terminating the store's
// backend makes the next call Unavailable, and the call after that reconnects and sees the one
// queued report.
TEST(PostgresStore, ADatabaseOutOfReachIsUnavailableAndTheNextCallConnectsAgain) {
    ostrel::test::TempDir nowhere("ostrel-pg-none");
    const std::string absent = "postgresql:///x?host=" + nowhere.path().string() + "&user=ostrel";
    EXPECT_EQ(codeOf([&] { PostgresStore store(absent); }), StoreErrorCode::Unavailable);

    const std::string uri = migratedPostgresDatabase();
    PostgresStore store(uri);
    store.recordUpload({"aa", 1, "x", 1});
    // The server ends this connection (as a restart would): the call in flight is
    // Unavailable, the next one works on a new connection.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> admin(PQconnectdb(uri.c_str()), &PQfinish);
    // The result of the terminate query is freed without being checked.
    PQclear(PQexec(admin.get(), "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    EXPECT_EQ(codeOf([&] { store.counts(); }), StoreErrorCode::Unavailable);
    EXPECT_EQ(store.counts().queued, 1);
}

}  // namespace
