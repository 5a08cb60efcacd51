// The console's reads, users and sessions, against every store implementation; and the SQLite
// file of the first schema brought up to date in place.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <map>

#include "server/store/sqlite_store.h"
#include "tests/server/store_makers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrel::server;
using ostrel::server::testing::StoreMaker;
using ostrel::server::testing::storeMakers;

// Runs the console's reads (top groups, group lookup, per-day counts, spreads, paged report lists,
// search and report views) and its user and session calls against each store that storeMakers
// supplies, with a fresh store in its own temporary directory for every test. Reports enter
// through add, which uploads, claims and records an outcome in that order, so each is processed
// before the next arrives. reprocessTo requeues by filter and records a new outcome, which moves a
// report between groups. A separate test writes a version-1 SQLite file by hand and checks that a
// writable open upgrades it to version 2 while keeping its rows. Times are seconds, and kDay is
// one UTC day.
constexpr std::int64_t kDay = 86400;

// Defaults for the three naming fields of a verified report; a brace list such as {"P2", "LK-B"}
// replaces product and lk in that order and leaves unique as "u".
struct Catalog {
    std::string product = "OSTREL";
    std::string lk = "OSTREL-LINUX";
    std::string unique = "u";
};

// The top frames begin with signature + "!top", so a test can check that a group's frames come
// from its own reports; every result has one crashing thread, 7, with one frame.
ProcessedReport verified(const std::string& signature, const Catalog& catalog = {}) {
    ProcessedReport result;
    result.outcome = ReportOutcome::Verified;
    result.unique = catalog.unique;
    result.lk = catalog.lk;
    result.product = catalog.product;
    result.signature = signature;
    result.topFrames = {signature + "!top", "main!start"};
    result.threads = {{7, true, {{"app", 0x10, "crash", "app.c", 12}}}};
    return result;
}

// Keeps everything verified would set, signature included, and changes only the outcome, so a test
// can show that the outcome alone keeps a report out of every group.
ProcessedReport unverified(ReportOutcome outcome, const std::string& signature) {
    ProcessedReport result = verified(signature);
    result.outcome = outcome;
    result.reason = "not authentic";
    return result;
}

// Members are initialised in declaration order, so dir exists before store is opened on its path;
// swapping the two would open the store on an empty path.
class ConsoleStore : public ::testing::TestWithParam<StoreMaker> {
  protected:
    ostrel::test::TempDir dir{"ostrel-console-store"};
    std::unique_ptr<ReportStore> store = GetParam().open(dir.path().string());
    // Counts uploads so that each add hashes to a new "sha-N" and is never taken as a duplicate of
    // an earlier one.
    int uploads = 0;
    // The claim owner, built from the process id plus "/w".
    const std::string me = std::to_string(getpid()) + "/w";

    // One upload received at `at`, processed at once to `result`; its report id.
    std::int64_t add(std::int64_t at, const ProcessedReport& result) {
        const std::string sha = "sha-" + std::to_string(++uploads);
        const auto id = store->recordUpload({sha, 100, "127.0.0.1", at}).reportId;
        // The queue holds only the report just uploaded, because every earlier add was already
        // processed, so the claim must be for that report.
        const auto claim = store->claimNext(me);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // can only be used in a function that returns void.
        EXPECT_TRUE(claim && claim->reportId == id);
        EXPECT_TRUE(store->recordOutcome(*claim, result));
        return id;
    }

    // Processes the one report of group `from` (or received since `since`) again, to `result`.
    void reprocessTo(const std::string& from, const ProcessedReport& result) {
        // Requeues by group name, which suits tests where the group being left holds exactly one
        // report.
        RequeueFilter filter;
        filter.kind = RequeueFilter::Kind::Signature;
        filter.signature = from;
        reprocessTo(filter, result);
    }
    void reprocessTo(const RequeueFilter& filter, const ProcessedReport& result) {
        // The filter must match exactly one report, so the following claim is sure to pick up that
        // report and no other.
        ASSERT_EQ(store->requeue(filter), 1);
        ASSERT_TRUE(store->recordOutcome(*store->claimNext(me), result));
    }

    // Keeps the store's order, so comparing these lists checks ordering as well as membership.
    static std::vector<std::int64_t> ids(const std::vector<ReportListItem>& items) {
        std::vector<std::int64_t> result;
        for (const auto& item : items)
            result.push_back(item.id);
        return result;
    }
};

TEST_P(ConsoleStore, TopGroupsCountTheWindowOnceEachAndOrderByCountThenLastSeen) {
    // Half-open: 1000 is inside and 2000 is not, which is what the delta reports at 999 and 2000
    // test.
    const TimeWindow window{1000, 2000};
    const auto first = add(1100, verified("alpha"));
    add(1200, verified("alpha"));
    add(1300, verified("alpha"));
    // The same content again is one more arrival, not one more report.
    EXPECT_EQ(store->recordUpload({"sha-" + std::to_string(first), 100, "10.0.0.1", 1500}).arrival,
              Arrival::Duplicate);
    // Beta's first report, at 500, falls outside the window and has other catalog values, so it
    // counts toward totalCount, firstSeen, products and lks but not toward windowCount.
    add(500, verified("beta", {"P2", "LK-B"}));
    add(1400, verified("beta", {"P1", "LK-A"}));
    add(1900, verified("beta", {"P1", "LK-A"}));
    // Two in the window like beta, but its last report (after the window) is the newer one.
    add(1150, verified("gamma"));
    add(1250, verified("gamma"));
    add(3000, verified("gamma"));
    add(999, verified("delta"));   // just before the window
    add(2000, verified("delta"));  // its end is outside
    // Rejected and failed reports belong to no group, whatever they carried.
    add(1600, unverified(ReportOutcome::Rejected, "alpha"));
    add(1700, unverified(ReportOutcome::Failed, "epsilon"));

    const auto top = store->topGroups(window, 10);
    std::vector<std::pair<std::string, std::int64_t>> order;
    for (const auto& group : top)
        order.emplace_back(group.signature, group.windowCount);
    // Gamma and beta both have 2 in the window; gamma comes first because its lastSeen of 3000 is
    // later than beta's 1900.
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int64_t>>{
                         {"alpha", 3}, {"gamma", 2}, {"beta", 2}}));
    const auto& beta = top.at(2);
    EXPECT_EQ(beta.totalCount, 3);
    EXPECT_EQ(beta.firstSeen, 500);
    EXPECT_EQ(beta.lastSeen, 1900);
    // Each distinct value appears once, even though P1 and LK-A came from two reports.
    EXPECT_EQ(beta.products, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(beta.lks, (std::vector<std::string>{"LK-A", "LK-B"}));
    EXPECT_EQ(beta.topFrames, (std::vector<std::string>{"beta!top", "main!start"}));
    // Alpha stays at 3: neither the duplicate at 1500 nor the rejected alpha at 1600 is counted.
    EXPECT_EQ(top.at(0).totalCount, 3);  // the duplicate is not a fourth

    // The limit caps how many groups come back.
    EXPECT_EQ(store->topGroups(window, 1).size(), 1u);
    EXPECT_TRUE(store->topGroups({5000, 6000}, 10).empty());
    EXPECT_FALSE(store->group("epsilon"));
    EXPECT_FALSE(store->group("no such group"));
    const auto delta = store->group("delta");
    ASSERT_TRUE(delta);
    // Delta has no report inside the window, yet group(), which takes no window, reports a
    // windowCount equal to its total of 2.
    EXPECT_EQ(delta->totalCount, 2);
    EXPECT_EQ(delta->windowCount, 2);
}

TEST_P(ConsoleStore, AReprocessedReportMovesToItsNewGroupInEveryRead) {
    add(100, verified("stay", {"P1", "LK"}));
    const auto moved = add(kDay + 5, verified("old", {"P2", "LK"}));
    add(200, verified("new", {"P1", "LK"}));
    // The received time stays kDay + 5 and the product stays P2; only the signature changes, so
    // every read must now place the report under "new".
    reprocessTo("old", verified("new", {"P2", "LK"}));  // new symbols name it differently

    EXPECT_FALSE(store->group("old"));
    const auto group = store->group("new");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->totalCount, 2);
    EXPECT_EQ(group->lastSeen, kDay + 5);
    // Reports are listed newest first, so the moved report, received at kDay + 5, comes before the
    // one at 200.
    EXPECT_EQ(ids(store->groupReports("new", {})).front(), moved);
    EXPECT_TRUE(store->groupReports("old", {}).empty());
    // P1 comes from the report at 200 and P2 from the moved report.
    EXPECT_EQ(store->productSpread("new"), (std::vector<ValueCount>{{"P1", 1}, {"P2", 1}}));
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> rows;
    // Day 0 holds the report at 200 and day 1 the one at kDay + 5; "old" is asked for but has no
    // rows left.
    for (const auto& d : store->dailyCounts({"new", "old"}, {0, 2 * kDay}))
        rows.emplace_back(d.signature, d.day, d.count);
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                        {"new", 0, 1}, {"new", 1, 1}}));
    const auto top = store->topGroups({0, 2 * kDay}, 10);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].signature, "new");
    EXPECT_EQ(top[0].windowCount, 2);

    // Processed once more, now failing: it leaves "new", whose last report is the older one.
    RequeueFilter since;
    // Only the moved report was received at or after kDay, so requeue matches exactly one report.
    since.kind = RequeueFilter::Kind::Since;
    since.since = kDay;
    reprocessTo(since, unverified(ReportOutcome::Failed, "new"));
    ASSERT_TRUE(store->group("new"));
    EXPECT_EQ(store->group("new")->totalCount, 1);
    // With the moved report gone, lastSeen drops back to 200, the later of the reports that
    // remain.
    EXPECT_EQ(store->group("new")->lastSeen, 200);
    EXPECT_EQ(store->productSpread("new"), (std::vector<ValueCount>{{"P1", 1}}));
    EXPECT_EQ(store->dailyCounts({"new"}, {0, 2 * kDay}).size(), 1u);
    EXPECT_EQ(store->topGroups({kDay, 2 * kDay}, 10).size(), 0u);
    // Processed again to the same group: counted once, not twice.
    reprocessTo("stay", verified("stay", {"P1", "LK"}));
    EXPECT_EQ(store->group("stay")->totalCount, 1);
    EXPECT_EQ(store->productSpread("stay"), (std::vector<ValueCount>{{"P1", 1}}));
}

TEST_P(ConsoleStore, DailyCountsSplitAtUtcMidnightInsideTheWindow) {
    // Each upload below sits on or next to a UTC midnight: one second before day d, its first and
    // last seconds, and the first seconds of d + 1 and d + 2.
    const std::int64_t d = 20000;  // a day number
    for (const std::int64_t at : {d * kDay - 1, d * kDay, d * kDay + kDay - 1, (d + 1) * kDay,
                                  (d + 2) * kDay})
        add(at, verified("a"));
    add(d * kDay + 10, verified("b"));
    add(d * kDay + 20, verified("not asked"));
    add(d * kDay + 30, unverified(ReportOutcome::Failed, "a"));

    // Day d has the reports at d*kDay and at d*kDay + kDay - 1. The ones at d*kDay - 1 and
    // (d+2)*kDay fall outside the half-open window. "not asked" is left out because it isn't
    // listed, and the failed report because of its outcome.
    const auto counts = store->dailyCounts({"a", "b"}, {d * kDay, (d + 2) * kDay});
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> rows;
    for (const auto& c : counts)
        rows.emplace_back(c.signature, c.day, c.count);
    // Sorted because this check covers the rows, not the order they come back in.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                        {"a", d, 2}, {"a", d + 1, 1}, {"b", d, 1}}));
    // An empty list of signatures gives no rows, whatever the window.
    EXPECT_TRUE(store->dailyCounts({}, {0, (d + 9) * kDay}).empty());

    // Windows that start or end inside a day count only that day's reports inside them.
    using Rows = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Each row holds a window, the per-day rows expected for "a", and the window count of
    // whichever group tops that window.
    const struct {
        TimeWindow window;
        Rows days;  // of group "a"
        std::int64_t topCount;
    } windows[] = {
        {{d * kDay - 1, (d + 2) * kDay + 1}, {{d - 1, 1}, {d, 2}, {d + 1, 1}, {d + 2, 1}}, 5},
        {{d * kDay + 1, (d + 2) * kDay}, {{d, 1}, {d + 1, 1}}, 2},
        {{d * kDay + 1, d * kDay + kDay}, {{d, 1}}, 1},
        {{d * kDay, d * kDay + 1}, {{d, 1}}, 1},
        {{(d + 3) * kDay, (d + 9) * kDay}, {}, 0},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(std::to_string(w.window.from) + ".." + std::to_string(w.window.until));
        Rows days;
        for (const auto& c : store->dailyCounts({"a"}, w.window))
            days.emplace_back(c.day, c.count);
        EXPECT_EQ(days, w.days);
        const auto top = store->topGroups(w.window, 1);
        // An empty result counts as 0, which matches the last window, after every report.
        EXPECT_EQ(top.empty() ? 0 : top[0].windowCount, w.topCount);
    }
}

TEST_P(ConsoleStore, SpreadsCountEachValueMostFirst) {
    for (const auto& [product, lk] : std::vector<std::pair<std::string, std::string>>{
             {"P1", "L1"}, {"P2", "L1"}, {"P2", "L2"}, {"P2", "L1"}, {"P3", "L3"}})
        add(100, verified("s", {product, lk}));
    add(100, verified("other", {"P9", "L9"}));
    add(100, unverified(ReportOutcome::Rejected, "s"));
    // Ordered by count, most first; equal counts, such as P1 and P3, come in ascending value
    // order. The rejected "s" adds nothing.
    EXPECT_EQ(store->productSpread("s"),
              (std::vector<ValueCount>{{"P2", 3}, {"P1", 1}, {"P3", 1}}));
    // L1 comes from P1/L1 and twice from P2/L1.
    EXPECT_EQ(store->lkSpread("s"), (std::vector<ValueCount>{{"L1", 3}, {"L2", 1}, {"L3", 1}}));
    EXPECT_TRUE(store->lkSpread("none").empty());
}

TEST_P(ConsoleStore, ListsOfGroupsKeepEachSignatureWhateverItsCharacters) {
    // Characters that delimit a list or a quoted value in one database or another.
    const std::vector<std::string> signatures = {"a\"b", "c,d", "{e}", "f\\g", "NULL", "h i"};
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        for (std::size_t n = 0; n <= i; ++n)  // sizes 1..6 give a known order
            add(kDay * 2 + static_cast<std::int64_t>(n), verified(signatures[i], {"P" + signatures[i]}));
    }
    // Signature i was added i + 1 times, so most-reported first means the list in reverse, with "h
    // i" first at 6.
    const auto top = store->topGroups({0, kDay * 3}, 10);
    ASSERT_EQ(top.size(), signatures.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        const auto& expected = signatures[signatures.size() - 1 - i];
        SCOPED_TRACE(expected);
        EXPECT_EQ(top[i].signature, expected);
        EXPECT_EQ(top[i].products, std::vector<std::string>{"P" + expected});
        EXPECT_EQ(top[i].topFrames.front(), expected + "!top");
    }
    const auto days = store->dailyCounts(signatures, {0, kDay * 3});
    ASSERT_EQ(days.size(), signatures.size());
    std::map<std::string, std::int64_t> counted;
    for (const auto& day : days) {
        // Every upload lands at kDay * 2 + n with n at most 5, so all of them fall on day 2.
        EXPECT_EQ(day.day, 2);
        counted[day.signature] = day.count;
    }
    for (std::size_t i = 0; i < signatures.size(); ++i)
        EXPECT_EQ(counted[signatures[i]], static_cast<std::int64_t>(i + 1)) << signatures[i];
    // A comma inside a product value must come back as one value, not split into two.
    EXPECT_EQ(store->group("c,d")->products, std::vector<std::string>{"Pc,d"});
}

TEST_P(ConsoleStore, GroupReportsArePagedNewestFirst) {
    const auto a = add(100, verified("s"));
    const auto b = add(300, verified("s"));
    const auto c = add(200, verified("s"));
    // Reports with the same received time are ordered by id, highest first.
    const auto d = add(300, verified("s"));  // same time as b: the later id first
    add(400, verified("other"));
    add(500, unverified(ReportOutcome::Failed, "s"));
    // The page is {offset, limit}. The failed "s" at 500 and the "other" report are not group
    // reports, so only a, b, c and d are paged.
    EXPECT_EQ(ids(store->groupReports("s", {0, 2})), (std::vector<std::int64_t>{d, b}));
    EXPECT_EQ(ids(store->groupReports("s", {2, 2})), (std::vector<std::int64_t>{c, a}));
    EXPECT_TRUE(store->groupReports("s", {4, 2}).empty());
    // Out-of-range pages are bounded, not errors.
    EXPECT_EQ(ids(store->groupReports("s", {-5, kMaxPageLimit * 10})),
              (std::vector<std::int64_t>{d, b, c, a}));
    // The first report is d, received at 300, with the upload size of 100 that add gives every
    // report.
    const auto item = store->groupReports("s", {0, 1}).at(0);
    EXPECT_EQ(item.receivedAt, 300);
    EXPECT_EQ(item.state, ReportState::Done);
    EXPECT_EQ(item.outcome, ReportOutcome::Verified);
    EXPECT_EQ(item.signature, "s");
    EXPECT_EQ(item.size, 100u);
}

TEST_P(ConsoleStore, SearchMatchesEachFieldExactlyAndCombinesThem) {
    const auto r1 = add(100, verified("s1", {"P1", "L1", "u1"}));
    const auto r2 = add(200, verified("s1", {"P2", "L1", "u2"}));
    const auto r3 = add(300, verified("s2", {"P1", "L2", "u1"}));
    const auto r4 = add(400, unverified(ReportOutcome::Rejected, "s2"));
    // Left unclaimed and unprocessed, it still matches an empty search, and as the newest it comes
    // first.
    const auto queued = store->recordUpload({"queued", 1, "127.0.0.1", 500}).reportId;
    using Ids = std::vector<std::int64_t>;
    // Starts from an empty ReportSearch and applies one setter, so each row of the table sets only
    // the fields it tests.
    auto search = [](auto change) {
        ReportSearch s;
        change(s);
        return s;
    };
    const struct {
        const char* what;
        ReportSearch search;
        Ids expected;
    } cases[] = {
        {"everything", {}, {queued, r4, r3, r2, r1}},
        {"signature", search([](auto& s) { s.signature = "s1"; }), {r2, r1}},
        {"unique", search([](auto& s) { s.unique = "u1"; }), {r3, r1}},
        {"product", search([](auto& s) { s.product = "P1"; }), {r3, r1}},
        {"lk", search([](auto& s) { s.lk = "L1"; }), {r2, r1}},
        {"received", search([](auto& s) { s.received = TimeWindow{200, 400}; }), {r3, r2}},
        {"outcome", search([](auto& s) { s.outcome = ReportOutcome::Rejected; }), {r4}},
        {"product and lk", search([](auto& s) { s.product = "P1"; s.lk = "L2"; }), {r3}},
        {"every field",
         search([](auto& s) {
             s.signature = "s1";
             s.unique = "u2";
             s.product = "P2";
             s.lk = "L1";
             s.received = TimeWindow{0, 1000};
             s.outcome = ReportOutcome::Verified;
         }),
         {r2}},
        {"no match in combination", search([](auto& s) { s.signature = "s2"; s.unique = "u2"; }), {}},
        // Text is matched as it stands: never a pattern, never SQL.
        {"pattern", search([](auto& s) { s.unique = "u%"; }), {}},
        {"one-character pattern", search([](auto& s) { s.product = "P_"; }), {}},
        {"prefix", search([](auto& s) { s.signature = "s"; }), {}},
        {"other case", search([](auto& s) { s.lk = "l1"; }), {}},
        {"quote", search([](auto& s) { s.unique = "u1' OR '1'='1"; }), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(store->searchReports(c.search, {})), c.expected);
    }
    // Offset 1 skips the queued report, and limit 2 stops after r4 and r3.
    EXPECT_EQ(ids(store->searchReports({}, {1, 2})), (Ids{r4, r3}));
}

TEST_P(ConsoleStore, ReportsKeepEveryThreadCrashingFirstWithSourceLines) {
    ProcessedReport result = verified("s");
    // Stored in the order 5, 7, 9; the view must put the crashing thread 7 first and keep the
    // others in their stored order.
    result.threads = {{5, false, {{"libc.so.6", 0x20, "poll", "", 0}}},
                      {7, true,
                       {{"app", 0x10, "crash", "src/app.c", 12}, {"app", 0x30, "main", "src/main.c", 40}}},
                      {9, false, {{"app", 0x40, "", "", 0}}}};
    const auto view = store->report(add(100, result));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->threads.size(), 3u);
    EXPECT_EQ(view->threads[0].threadId, 7);
    EXPECT_TRUE(view->threads[0].crashing);
    EXPECT_EQ(view->threads[1].threadId, 5);
    EXPECT_EQ(view->threads[2].threadId, 9);
    ASSERT_EQ(view->threads[0].frames.size(), 2u);
    EXPECT_EQ(view->threads[0].frames[1].function, "main");
    EXPECT_EQ(view->threads[0].frames[1].sourceFile, "src/main.c");
    EXPECT_EQ(view->threads[0].frames[1].sourceLine, 40u);
    EXPECT_EQ(view->threads[1].frames[0].sourceLine, 0u);
    // The crashing thread's frames, here the two of thread 7.
    ASSERT_EQ(view->crashingFrames.size(), 2u);
    EXPECT_EQ(view->crashingFrames[0].sourceFile, "src/app.c");
}

TEST_P(ConsoleStore, UsersAreUniqueAndRemovingOneEndsItsSessions) {
    store->addUser({"ann", UserRole::Admin, "$argon2id$hash-1"});
    store->addUser({"bob", UserRole::Viewer, "$argon2id$hash-2"});
    // A name already taken must fail with Conflict and leave the first user as it was.
    try {
        store->addUser({"ann", UserRole::Viewer, "other"});
        ADD_FAILURE() << "a second ann was added";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), StoreErrorCode::Conflict);
    }
    auto ann = store->findUser("ann");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->role, UserRole::Admin);
    EXPECT_EQ(ann->passwordHash, "$argon2id$hash-1");  // the first one stands
    // Names are matched case-sensitively.
    EXPECT_FALSE(store->findUser("ANN"));

    store->addSession({"digest-ann", "ann", "csrf-a", 100});
    store->addSession({"digest-bob", "bob", "csrf-b", 100});
    // A session must belong to an existing user.
    EXPECT_THROW(store->addSession({"digest-x", "nobody", "csrf", 100}), StoreError);

    EXPECT_TRUE(store->setPassword("ann", "$argon2id$hash-3"));
    EXPECT_EQ(store->findUser("ann")->passwordHash, "$argon2id$hash-3");
    // The idle cutoff of 0 ends nothing here, so the session is refused only because the password
    // changed.
    EXPECT_FALSE(store->useSession("digest-ann", 0, 110));  // a new password ends old sessions
    EXPECT_FALSE(store->setPassword("nobody", "h"));

    EXPECT_TRUE(store->removeUser("bob"));
    EXPECT_FALSE(store->findUser("bob"));
    EXPECT_FALSE(store->useSession("digest-bob", 0, 110));
    EXPECT_FALSE(store->removeUser("bob"));
    // Adding the name again creates a new user; it must not bring back sessions that belonged to
    // the removed one.
    store->addUser({"bob", UserRole::Viewer, "h"});  // the name is free again
    EXPECT_FALSE(store->useSession("digest-bob", 0, 110));  // and the old session stays gone
}

TEST_P(ConsoleStore, SessionsAreFoundByTheirDigestAndEndWhenIdle) {
    store->addUser({"ann", UserRole::Viewer, "h"});
    store->addSession({"d1", "ann", "csrf-1", 1000});
    store->addSession({"d2", "ann", "csrf-2", 1000});

    // The second argument is an idle cutoff: sessions last used before it end. The third is the
    // time stored as lastUsed.
    const auto used = store->useSession("d1", 900, 1500);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->user, "ann");
    EXPECT_EQ(used->csrfToken, "csrf-1");
    EXPECT_EQ(used->lastUsed, 1500);
    // Only the exact digest finds it.
    EXPECT_FALSE(store->useSession("d", 900, 1500));
    EXPECT_FALSE(store->useSession("D1", 900, 1500));

    // Used at 1500, so still alive when everything idle since before 1200 ends; d2 is not.
    EXPECT_TRUE(store->useSession("d1", 1200, 1600));
    EXPECT_FALSE(store->useSession("d2", 0, 1600));  // removed by the earlier idle sweep
    // d1 was last used at 1600, before the cutoff of 1601, so it ends.
    EXPECT_FALSE(store->useSession("d1", 1601, 1700));
    EXPECT_FALSE(store->useSession("d1", 0, 1700));  // removed, not only refused

    store->addSession({"d3", "ann", "csrf-3", 2000});
    store->removeSession("d3");
    EXPECT_FALSE(store->useSession("d3", 0, 2000));
}

// One instance of the suite per maker, named after the maker so a failure shows which store it
// came from.
INSTANTIATE_TEST_SUITE_P(Stores, ConsoleStore, ::testing::ValuesIn(storeMakers()),
                         [](const auto& info) { return info.param.name; });

// The first schema, as a server of that version wrote it.
constexpr const char* kSchemaVersion1 = R"sql(
CREATE TABLE reports (
  id INTEGER PRIMARY KEY, sha256 TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,
  sender TEXT NOT NULL, received_at INTEGER NOT NULL, arrivals INTEGER NOT NULL DEFAULT 1,
  state TEXT NOT NULL DEFAULT 'queued', claim TEXT, outcome TEXT,
  reason TEXT NOT NULL DEFAULT '', unique_name TEXT NOT NULL DEFAULT '',
  lk TEXT NOT NULL DEFAULT '', product TEXT NOT NULL DEFAULT '',
  signal INTEGER NOT NULL DEFAULT 0, signal_code INTEGER NOT NULL DEFAULT 0,
  fault_address INTEGER NOT NULL DEFAULT 0, signature TEXT NOT NULL DEFAULT '',
  top_frames TEXT NOT NULL DEFAULT '', processed_at INTEGER,
  processing_seconds REAL NOT NULL DEFAULT 0, pruned INTEGER NOT NULL DEFAULT 0);
CREATE INDEX reports_queue ON reports(state, id);
CREATE INDEX reports_signature ON reports(signature) WHERE outcome = 'verified';
CREATE TABLE report_files (
  report_id INTEGER NOT NULL REFERENCES reports(id), position INTEGER NOT NULL,
  name TEXT NOT NULL, size INTEGER NOT NULL, digest TEXT NOT NULL,
  PRIMARY KEY (report_id, position));
CREATE TABLE report_frames (
  report_id INTEGER NOT NULL REFERENCES reports(id), thread_position INTEGER NOT NULL,
  thread_id INTEGER NOT NULL, crashing INTEGER NOT NULL, position INTEGER NOT NULL,
  module TEXT NOT NULL, offset INTEGER NOT NULL, function TEXT NOT NULL,
  PRIMARY KEY (report_id, thread_position, position));
CREATE TABLE report_modules (
  report_id INTEGER NOT NULL REFERENCES reports(id), position INTEGER NOT NULL,
  path TEXT NOT NULL, build_id TEXT NOT NULL, symbols_found INTEGER NOT NULL,
  PRIMARY KEY (report_id, position));
INSERT INTO reports(id, sha256, size, sender, received_at, state, outcome, signature, top_frames)
  VALUES (1, 'aa', 10, '127.0.0.1', 100, 'done', 'verified', 'sig', 'crash (app+0x10)');
INSERT INTO report_frames VALUES (1, 0, 7, 1, 0, 'app', 16, 'crash');
PRAGMA user_version = 1;
)sql";

// The whole script runs in one sqlite3_exec, which runs each statement in turn. It leaves one
// done, verified report with id 1 whose frame has no source columns, and user_version 1.
void writeFirstSchema(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const int result = sqlite3_exec(db, kSchemaVersion1, nullptr, nullptr, nullptr);
    // Closed before the assertion, because a failing ASSERT returns from the function and would
    // otherwise leave the handle open.
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK);
}

std::int64_t userVersion(const std::string& path) {
    sqlite3* db = nullptr;
    // Opened read-only so that reading the version cannot create or change the file.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    const std::int64_t version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return version;
}

TEST(SqliteSchema, AFirstSchemaFileIsUpgradedInPlaceKeepingItsReports) {
    ostrel::test::TempDir dir{"ostrel-schema"};
    const std::string path = dir.file("reports.sqlite");
    writeFirstSchema(path);
    // A reader cannot upgrade it, and says so rather than failing on a missing column.
    try {
        SqliteStore reader(path, StoreAccess::ReadOnly);
        ADD_FAILURE() << "read a schema it does not know";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), StoreErrorCode::Schema);
    }
    {
        SqliteStore store(path);
        const auto old = store.report(1);
        ASSERT_TRUE(old);
        ASSERT_EQ(old->threads.size(), 1u);
        EXPECT_EQ(old->threads[0].frames[0].function, "crash");
        // Frames written under the first schema have no source file, so they read back as empty.
        EXPECT_EQ(old->threads[0].frames[0].sourceFile, "");
        EXPECT_EQ(store.group("sig")->totalCount, 1);

        store.recordUpload({"bb", 10, "127.0.0.1", 200});
        ProcessedReport result;
        result.outcome = ReportOutcome::Verified;
        result.signature = "sig";
        result.threads = {{7, true, {{"app", 16, "crash", "app.c", 3}}}};
        // The old row is already done, so the claim picks up the new upload, id 2.
        ASSERT_TRUE(store.recordOutcome(*store.claimNext(std::to_string(getpid()) + "/w"), result));
        store.addUser({"ann", UserRole::Admin, "h"});
        // The old report at 100 and the new one at 200 share "sig" and both fall in [0, 1000).
        EXPECT_EQ(store.topGroups({0, 1000}, 5).at(0).windowCount, 2);
    }
    EXPECT_EQ(userVersion(path), 2);
    SqliteStore reopened(path, StoreAccess::ReadOnly);
    // Report 2 was written after the upgrade, so its source line must survive a reopen.
    EXPECT_EQ(reopened.report(2)->threads.at(0).frames.at(0).sourceLine, 3u);
    EXPECT_TRUE(reopened.findUser("ann"));
}

}  // namespace
