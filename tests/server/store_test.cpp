// The store's contract, each case run on every implementation (SQLite in a temporary folder,
// PostgreSQL in the test cluster), and the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "server/config/server_settings.h"
#include "server/store/pack_files.h"
#include "server/store/sqlite_store.h"
#include "tests/server/store_makers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrel::server;
using ostrel::server::testing::StoreMaker;

// An upload known by `sha`, sent from the loopback address and received at time `at`. The second
// field is the same for every upload here, so reports differ only by hash and time.
NewUpload upload(const std::string& sha, std::int64_t at = 1000) {
    return {sha, 100, "127.0.0.1", at};
}

// A verified processing result with two top frames, one thread whose two frames match them, one
// file and one module. Tests vary only the signature and `lk`, which decide the group a report
// joins and the group's lks list.
ProcessedReport verified(const std::string& signature, const std::string& lk = "OSTREL-LINUX") {
    ProcessedReport result;
    result.outcome = ReportOutcome::Verified;
    result.unique = "r";
    result.lk = lk;
    result.product = "OSTREL";
    result.signature = signature;
    result.topFrames = {"level2 (stack_sample+0x10)", "level1 (stack_sample+0x20)"};
    result.threads = {{7, true, {{"stack_sample", 0x10, "level2"}, {"stack_sample", 0x20, "level1"}}}};
    result.files = {{"a.dmp", 5, "da39"}};
    result.modules = {{"/bin/stack_sample", "abcd", true}};
    return result;
}

// A pid that no process has any more.
pid_t goneProcess() {
    // The child exits at once and waitpid reaps it, so the returned pid belongs to no running
    // process until the system hands the number out again.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Members are initialised in declaration order. The temporary folder therefore exists before
// `open` puts a store in it, and `store` is a reference into `owned`, so tests can call it
// directly.
class Store : public ::testing::TestWithParam<StoreMaker> {
  protected:
    ostrel::test::TempDir dir{"ostrel-store"};
    std::unique_ptr<ReportStore> owned = GetParam().open(dir.path().string());
    ReportStore& store = *owned;
};

// The name lambda makes each maker's name the suffix of the test name, so each case appears once
// per store kind, ending in /sqlite or /postgresql.
INSTANTIATE_TEST_SUITE_P(Each, Store, ::testing::ValuesIn(ostrel::server::testing::storeMakers()),
                         [](const auto& info) { return info.param.name; });

// Reports are keyed by hash. A second "aa" at time 2000 returns the first report's id with
// arrivals 2, while "bb" makes a new report, so two reports are queued in all.
TEST_P(Store, TheSameContentIsOneReportThatCountsItsArrivals) {
    const auto first = store.recordUpload(upload("aa"));
    const auto again = store.recordUpload(upload("aa", 2000));
    const auto other = store.recordUpload(upload("bb"));
    EXPECT_EQ(first.arrival, Arrival::New);
    EXPECT_EQ(again.arrival, Arrival::Duplicate);
    EXPECT_EQ(again.reportId, first.reportId);
    EXPECT_EQ(again.arrivals, 2);
    EXPECT_NE(other.reportId, first.reportId);
    EXPECT_EQ(store.report(first.reportId)->arrivals, 2);
    EXPECT_EQ(store.counts().queued, 2);
    // Queued once: the second arrival is not a second job.
    EXPECT_TRUE(store.claimNext("1/w"));
    EXPECT_TRUE(store.claimNext("1/w"));
    // Two reports give two claims; the third call finds the queue empty.
    EXPECT_FALSE(store.claimNext("1/w"));
}

// Sender, reason and signature carry quotes and SQL comment marks. The test checks that they are
// read back unchanged and that groups() still works afterwards.
TEST_P(Store, ValuesAreStoredAsTheyAreNeverAsSql) {
    const std::string hostile = "x'); DROP TABLE reports; --";
    const auto id = store.recordUpload({"cc", 1, hostile, 5}).reportId;
    ProcessedReport result = verified("sig'\"; --");
    result.reason = hostile;
    result.faultAddress = 0xffffffff00000010ULL;  // above the signed 64-bit range
    // The claim must be there because "cc" is the only queued report; the dereference relies on
    // that.
    ASSERT_TRUE(store.recordOutcome(*store.claimNext(std::to_string(getpid()) + "/w"), result));
    const auto report = store.report(id);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sender, hostile);
    EXPECT_EQ(report->reason, hostile);
    EXPECT_EQ(report->signature, "sig'\"; --");
    EXPECT_EQ(report->faultAddress, 0xffffffff00000010ULL);
    EXPECT_EQ(store.groups().at(0).signature, "sig'\"; --");
}

// Claims are handed out oldest upload first: a and then b, each to a different worker name of this
// process.
TEST_P(Store, ClaimsGoInArrivalOrderAndOnlyTheHolderCompletesOne) {
    const auto a = store.recordUpload(upload("aa")).reportId;
    const auto b = store.recordUpload(upload("bb")).reportId;
    const auto first = store.claimNext(std::to_string(getpid()) + "/w0");
    const auto second = store.claimNext(std::to_string(getpid()) + "/w1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->reportId, a);
    EXPECT_EQ(second->reportId, b);
    // A claim the server took back (reprocess, restart) can no longer complete the report.
    Claim stale = *first;
    // Only the token differs from the real claim, so the mismatch alone refuses the outcome and
    // leaves the report in Processing.
    stale.token += "-old";
    EXPECT_FALSE(store.recordOutcome(stale, verified("s1")));
    EXPECT_EQ(store.report(a)->state, ReportState::Processing);
    EXPECT_TRUE(store.recordOutcome(*first, verified("s1")));
    EXPECT_FALSE(store.recordOutcome(*first, verified("s1")));  // never twice
    EXPECT_EQ(store.report(a)->outcome, ReportOutcome::Verified);
}

TEST_P(Store, ClaimsOfAProcessThatIsGoneReturnToTheQueue) {
    // The shared database spans machines, where a process id says nothing: its claims end
    // with their lease instead (postgres_store_test.cpp).
    if (GetParam().name != "sqlite")
        GTEST_SKIP() << "claims end by lease in " << GetParam().name;
    // Two queued reports. The first is claimed in the name of a pid that has exited, the second in
    // the name of this live process.
    const auto id = store.recordUpload(upload("aa")).reportId;
    store.recordUpload(upload("bb"));
    ASSERT_TRUE(store.claimNext(std::to_string(goneProcess()) + "/worker-0"));
    ASSERT_TRUE(store.claimNext(std::to_string(getpid()) + "/worker-0"));  // still running
    // Only the claim of the dead pid is released; the live claim stays as it is.
    EXPECT_EQ(store.releaseAbandonedClaims(), 1);
    const auto again = store.claimNext(std::to_string(getpid()) + "/worker-1");
    ASSERT_TRUE(again);
    // The released report is the oldest queued one, so the next claim takes it again.
    EXPECT_EQ(again->reportId, id);
}

TEST_P(Store, GroupsCountVerifiedReportsBySignatureAndFollowAReprocess) {
    const std::string me = std::to_string(getpid()) + "/w";
    for (const char* sha : {"a1", "a2", "a3", "a4"})
        store.recordUpload(upload(sha, sha[1] - '0'));
    // Claimed in arrival order, a1 and a2 get "same" under two different lks, a3 gets "different",
    // and a4 gets an empty ProcessedReport.
    const ProcessedReport outcomes[] = {verified("same"), verified("same", "OTHER"),
                                        verified("different"), ProcessedReport{}};
    for (const auto& outcome : outcomes)
        ASSERT_TRUE(store.recordOutcome(*store.claimNext(me), outcome));
    auto groups = store.groups();
    ASSERT_EQ(groups.size(), 2u);  // the failed report belongs to none
    // "same" holds a1 and a2, so firstSeen is 1, lastSeen is 2, and both lks are listed.
    EXPECT_EQ(groups[0].signature, "same");
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_EQ(groups[0].firstSeen, 1);
    EXPECT_EQ(groups[0].lastSeen, 2);
    EXPECT_EQ(groups[0].lks, (std::vector<std::string>{"OSTREL-LINUX", "OTHER"}));
    EXPECT_EQ(groups[0].reportIds.size(), 2u);
    EXPECT_EQ(groups[0].topFrames.front(), "level2 (stack_sample+0x10)");
    EXPECT_EQ(groups[1].count, 1);

    // Processed again (new symbols) under another signature: the report moves, counts follow.
    RequeueFilter filter;
    filter.kind = RequeueFilter::Kind::Signature;
    filter.signature = "different";
    // Only a3 carries "different", so exactly one report goes back to the queue.
    EXPECT_EQ(store.requeue(filter), 1);
    // a3 is the only queued report, so this claim takes it and gives it "same", leaving one group
    // of three.
    ASSERT_TRUE(store.recordOutcome(*store.claimNext(me), verified("same")));
    groups = store.groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, 3);
    const auto report = store.report(groups[0].reportIds.back());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->crashingFrames.size(), 2u);  // replaced, not doubled
    EXPECT_EQ(report->files.size(), 1u);
}

TEST_P(Store, PruningKeepsRecordsAndGroupsButNotFilesOfOldReports) {
    PackFiles files(dir.file("state"));
    const std::string me = std::to_string(getpid()) + "/w";
    // Receipt times 100 and 5000 lie on either side of the cutoff 1000 passed to expiredReports,
    // so only `old` is listed as expired.
    const auto old = store.recordUpload(upload("0011", 100)).reportId;
    const auto recent = store.recordUpload(upload("0022", 5000)).reportId;
    ASSERT_TRUE(store.recordOutcome(*store.claimNext(me), verified("s")));
    ASSERT_TRUE(store.recordOutcome(*store.claimNext(me), verified("s")));
    const auto expired = store.expiredReports(1000);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].first, old);
    // Once marked pruned, the report is no longer listed as expired. Its record and its share of
    // the group's count of 2 remain.
    store.markPruned(old);
    EXPECT_TRUE(store.expiredReports(1000).empty());
    EXPECT_TRUE(store.report(old)->pruned);
    EXPECT_FALSE(store.report(recent)->pruned);
    EXPECT_EQ(store.groups().at(0).count, 2);
    // A pruned report has nothing left to process again.
    EXPECT_EQ(store.requeue({}), 1);
}

// Everything a store holds, copied through an export file into a fresh store of every kind.
TEST_P(Store, AnExportCarriesEveryReportIntoAnotherStoreOfEitherKind) {
    const std::string me = std::to_string(getpid()) + "/w";
    // Four reports: a1 received twice (at 10 and 11), then a2, a3 and a4. They end up verified,
    // rejected and then pruned, claimed without an outcome, and still queued.
    const auto verifiedId = store.recordUpload(upload("a1", 10)).reportId;
    store.recordUpload(upload("a1", 11));  // a second arrival
    const auto rejectedId = store.recordUpload(upload("a2", 20)).reportId;
    const auto processingId = store.recordUpload(upload("a3", 30)).reportId;
    const auto queuedId = store.recordUpload(upload("a4", 40)).reportId;
    ProcessedReport rejected;
    rejected.outcome = ReportOutcome::Rejected;
    rejected.reason = "wrong server key";
    ASSERT_TRUE(store.recordOutcome(*store.claimNext(me), verified("sig")));
    ASSERT_TRUE(store.recordOutcome(*store.claimNext(me), rejected));
    ASSERT_TRUE(store.claimNext(me));  // left half-done
    store.markPruned(rejectedId);
    // The hash strings are given ready-made rather than computed, so the import must carry the
    // text over unchanged.
    const UserRecord admin{"ada", UserRole::Admin, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"};
    const UserRecord viewer{"bob", UserRole::Viewer, "$argon2id$v=19$m=65536,t=2,p=1$eA$eQ"};
    store.addUser(viewer);
    store.addUser(admin);
    // A session for ada, which the import is expected to leave behind.
    store.addSession({"digest", "ada", "csrf", 5});

    {
        // The export store lives in its own scope, so it is destroyed before the same file is
        // opened again read-only.
        SqliteStore file(dir.file("export.sqlite"));
        // Four reports are exported: a1's second arrival is a count on the same report, not a
        // fifth report.
        EXPECT_EQ(copyReports(store, file), 4);
    }
    SqliteStore file(dir.file("export.sqlite"), StoreAccess::ReadOnly);
    // Every kind of store, including the kind exported from, gets its own empty target.
    for (const auto& maker : ostrel::server::testing::storeMakers()) {
        SCOPED_TRACE(maker.name);
        ostrel::test::TempDir targetDir("ostrel-import");
        const auto target = maker.open(targetDir.path().string());
        EXPECT_EQ(copyReports(file, *target), 4);
        const auto v = target->report(verifiedId);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->sha256, "a1");
        EXPECT_EQ(v->arrivals, 2);
        EXPECT_EQ(v->receivedAt, 10);
        EXPECT_EQ(v->outcome, ReportOutcome::Verified);
        EXPECT_EQ(v->files.size(), 1u);
        EXPECT_EQ(v->modules.size(), 1u);
        ASSERT_EQ(v->crashingFrames.size(), 2u);
        EXPECT_EQ(v->crashingFrames[0].function, "level2");
        EXPECT_EQ(target->report(rejectedId)->reason, "wrong server key");
        EXPECT_TRUE(target->report(rejectedId)->pruned);
        // Half-done work is queued again, and taken in its order.
        EXPECT_EQ(target->report(processingId)->state, ReportState::Queued);
        EXPECT_EQ(target->report(queuedId)->state, ReportState::Queued);
        const auto groups = target->groups();
        ASSERT_EQ(groups.size(), 1u);
        // Only the verified report forms a group; the rejected, half-done and queued reports
        // belong to none.
        EXPECT_EQ(groups[0].count, 1);
        EXPECT_EQ(groups[0].topFrames.front(), "level2 (stack_sample+0x10)");
        // a3 was received before a4, so the half-done report that was queued again is claimed
        // first.
        EXPECT_EQ(target->claimNext(me)->reportId, processingId);
        // Users arrive with their hash and role, by name; their sessions stay behind.
        const auto users = target->users();
        ASSERT_EQ(users.size(), 2u);
        // ada comes first even though bob was added first.
        EXPECT_EQ(users[0].name, "ada");
        EXPECT_EQ(users[0].role, UserRole::Admin);
        EXPECT_EQ(users[0].passwordHash, admin.passwordHash);
        EXPECT_EQ(users[1].role, UserRole::Viewer);
        // The session was not copied, so it cannot be used in the target.
        EXPECT_FALSE(target->useSession("digest", 0, 6));
        // New uploads go on after the imported ids; importing twice is refused.
        EXPECT_GT(target->recordUpload(upload("b1")).reportId, queuedId);
        EXPECT_THROW(copyReports(file, *target), StoreError);

        // A user of the same name in the store imported into stops the import before it writes.
        ostrel::test::TempDir clashDir("ostrel-import-clash");
        const auto clash = maker.open(clashDir.path().string());
        clash->addUser({"bob", UserRole::Admin, "other"});
        EXPECT_THROW(copyReports(file, *clash), StoreError);
        // Nothing is queued or verified and only the one user exists: the clash left the target as
        // it was.
        EXPECT_EQ(clash->counts().queued + clash->counts().verified, 0);
        EXPECT_EQ(clash->users().size(), 1u);
    }
}

TEST_P(Store, TheDatabaseAndTheFoldersArePrivate) {
    // Building PackFiles creates the state folders that are checked below. The SQLite file is
    // checked only for the SQLite store, the only kind that keeps its database in the folder.
    PackFiles files(dir.file("state"));
    struct stat st {};
    if (GetParam().name == "sqlite") {
        ASSERT_EQ(stat(dir.file("reports.sqlite").c_str(), &st), 0);
        // Only the permission bits are compared: 0600 is read and write for the owner and nothing
        // for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    for (const char* folder : {"state", "state/packs", "state/files"}) {
        ASSERT_EQ(stat(dir.file(folder).c_str(), &st), 0);
        // 0700 means only the owner may list, enter or change the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

class Settings : public ::testing::Test {
  protected:
    ostrel::test::TempDir dir{"ostrel-settings"};
    // Every call writes over the same server.conf, so each case replaces the one before.
    std::string write(const std::string& body) {
        const std::string path = dir.file("server.conf");
        std::ofstream(path) << body;
        return path;
    }
    // The four keys every file needs; the case that stops after tls_certificate shows that a
    // missing one is reported as Missing.
    const std::string required = "[server]\ntls_certificate = c\ntls_key = k\nserver_key = s\n"
                                 "product_key = p\n";
};

TEST_F(Settings, DefaultsFillWhatTheFileLeavesOut) {
    // Only state_dir is given. The database path is built from it, and the listen address, upload
    // limit, lease, IV and metrics listener take their defaults.
    const auto settings = loadSettings(write(required + "state_dir = /srv/reports\n"));
    EXPECT_EQ(settings.listen.host, "127.0.0.1");
    EXPECT_EQ(settings.listen.port, 8443);
    EXPECT_EQ(settings.databasePath(), "/srv/reports/reports.sqlite");
    EXPECT_EQ(settings.maxUploadMb, kDefaultMaxUploadMb);
    EXPECT_EQ(settings.leaseSeconds, kDefaultLeaseSeconds);
    EXPECT_EQ(settings.cipherIvHex.size(), 16u);
    EXPECT_GE(settings.workerCount(), 1u);
    ASSERT_TRUE(settings.metricsListen);
    EXPECT_EQ(settings.metricsListen->port, 9464);
    // brackets around an IPv6 host are dropped from listen.host, debuginfod_urls splits on spaces,
    // and an empty metrics_listen turns the metrics listener off.
    const auto set = loadSettings(write(required + "listen = [::1]:9000\nworkers = 3\n"
                                                   "debuginfod_urls = http://a http://b\n"
                                                   "metrics_listen =\n"));
    EXPECT_EQ(set.listen.host, "::1");
    EXPECT_EQ(set.workerCount(), 3u);
    EXPECT_EQ(set.debuginfodUrls, (std::vector<std::string>{"http://a", "http://b"}));
    EXPECT_FALSE(set.metricsListen);
}

TEST_F(Settings, AWrongFileIsRefusedNamingWhatIsWrong) {
    const struct {
        std::string body;
        SettingsErrorCode code;
        const char* named;
    } cases[] = {
        {required + "colour = blue\n", SettingsErrorCode::UnknownKey, "colour"},
        {required + "[other]\nlisten = 1.2.3.4:5\n", SettingsErrorCode::UnknownKey, "[other]"},
        {required + "listen = 8443\n", SettingsErrorCode::BadValue, "listen"},
        {required + "listen = host:99999\n", SettingsErrorCode::BadValue, "listen"},
        {required + "workers = many\n", SettingsErrorCode::BadValue, "workers"},
        {required + "lease_seconds = 0\n", SettingsErrorCode::BadValue, "lease_seconds"},
        {required + "max_upload_mb = 0\n", SettingsErrorCode::BadValue, "max_upload_mb"},
        {required + "cipher_iv = 1234\n", SettingsErrorCode::BadValue, "cipher_iv"},
        {required + "state_dir = relative\n", SettingsErrorCode::BadValue, "state_dir"},
        {"[server]\ntls_certificate = c\n", SettingsErrorCode::Missing, "tls_key"},
        {required + "this is not ini\n", SettingsErrorCode::Syntax, ":6:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            loadSettings(write(c.body));
            // Getting here means the file was accepted, which is itself the failure.
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
    // A file that does not exist is refused as well.
    EXPECT_THROW(loadSettings(dir.file("absent.conf")), SettingsError);
}

}  // namespace
