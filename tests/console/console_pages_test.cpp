// The console's pieces without a network: the pages rendered from a store that holds hostile
// text (escaped, valid HTML per tidy), form parsing at its bounds, and the login slowdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "server/console/console_pages.h"
#include "server/console/login_throttle.h"
#include "server/console/web_text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrel::server;

// The text holds markup, both kinds of quote and an ampersand, so the escaping of each can be
// checked.
constexpr const char* kHostile = "<script>alert(\"x\")</script>'&";
// A fixed clock keeps the pages' time windows independent of when the test runs.
constexpr std::int64_t kNow = 1'800'000'000;

// Only the console's reads answer; the rest of the interface is not the pages' business.
class PagesStore : public ReportStore {
  public:
    // The group's times are an hour and a minute before kNow, both inside the 7d window the top
    // page is rendered for. That is why the top page shows the group as new.
    GroupSummary summary{kHostile, 2, 5, kNow - 3600, kNow - 60, {"OSTREL"}, {kHostile}, {"m!f", kHostile}};
    ReportView view;
    // The store holds one report, id 7. Hostile text fills each string a page shows: unique,
    // signature, file name, a frame's function and a module.
    PagesStore() {
        view.id = 7;
        view.state = ReportState::Done;
        view.outcome = ReportOutcome::Verified;
        view.unique = kHostile;
        view.signature = kHostile;
        view.signal = 11;
        view.files = {{kHostile, 10, "ab"}};
        // Thread 1 has a frame with a hostile function name, and thread 2 has a frame whose
        // function and file are empty.
        view.threads = {{1, true, {{"/usr/bin/x", 16, kHostile, "x.c", 3}}},
                        {2, false, {{"/lib/libc.so.6", 32, "", "", 0}}}};
        view.modules = {{kHostile, "00ff", true}};
    }

    // Each method the pages must not call throws, so a page that reaches one fails the test.
    UploadRecord recordUpload(const NewUpload&) override { throw std::logic_error("unused"); }
    std::optional<Claim> claimNext(const std::string&) override { throw std::logic_error("unused"); }
    bool recordOutcome(const Claim&, const ProcessedReport&) override { throw std::logic_error("unused"); }
    int releaseAbandonedClaims() override { throw std::logic_error("unused"); }
    int requeue(const RequeueFilter&) override { throw std::logic_error("unused"); }
    std::vector<GroupView> groups() override { throw std::logic_error("unused"); }
    QueueCounts counts() override { throw std::logic_error("unused"); }
    std::vector<std::pair<std::int64_t, std::string>> expiredReports(std::int64_t) override {
        throw std::logic_error("unused");
    }
    void markPruned(std::int64_t) override { throw std::logic_error("unused"); }
    std::vector<std::int64_t> reportIds(std::int64_t, std::int64_t) override {
        throw std::logic_error("unused");
    }
    void importReport(const ReportView&) override { throw std::logic_error("unused"); }
    void addUser(const UserRecord&) override { throw std::logic_error("unused"); }
    bool setPassword(const std::string&, const std::string&) override { throw std::logic_error("unused"); }
    bool removeUser(const std::string&) override { throw std::logic_error("unused"); }
    std::optional<UserRecord> findUser(const std::string&) override { throw std::logic_error("unused"); }
    std::vector<UserRecord> users() override { throw std::logic_error("unused"); }
    void addSession(const SessionRecord&) override { throw std::logic_error("unused"); }
    std::optional<SessionRecord> useSession(const std::string&, std::int64_t, std::int64_t) override {
        throw std::logic_error("unused");
    }
    void removeSession(const std::string&) override { throw std::logic_error("unused"); }

    // Only id 7 exists, so any other id gives no page.
    std::optional<ReportView> report(std::int64_t id) override {
        return id == view.id ? std::optional(view) : std::nullopt;
    }
    std::vector<GroupSummary> topGroups(const TimeWindow&, std::int64_t) override { return {summary}; }
    std::optional<GroupSummary> group(const std::string& signature) override {
        // Only the hostile signature names a group.
        return signature == summary.signature ? std::optional(summary) : std::nullopt;
    }
    std::vector<DailyCount> dailyCounts(const std::vector<std::string>&, const TimeWindow&) override {
        // There is one day's count, on the day that holds kNow: seconds divided by 86400.
        return {{kHostile, kNow / 86400, 2}};
    }
    std::vector<ValueCount> productSpread(const std::string&) override { return {{"OSTREL", 2}}; }
    std::vector<ValueCount> lkSpread(const std::string&) override { return {{kHostile, 2}}; }
    std::vector<ReportListItem> groupReports(const std::string&, const Page&) override {
        ReportListItem item;
        item.id = 7;
        item.unique = kHostile;
        return {item};
    }
    std::vector<ReportListItem> searchReports(const ReportSearch& search, const Page& page) override {
        // The filter is kept so the test can check what the search page passed down to the store.
        lastSearch = search;
        return groupReports({}, page);
    }
    ReportSearch lastSearch;
};

// tidy's errors for `html` ("" when none; warnings, such as an empty element, do not count).
std::string tidyErrors(const std::string& html) {
    // Each call writes the page into its own temporary folder.
    ostrel::test::TempDir dir("ostrel-console-tidy");
    const std::string file = dir.file("page.html");
    ostrel::test::writeFile(file, html);
    // grep drops the warning lines. The "|| true" keeps the pipeline's status at zero when grep
    // prints nothing, which is the success case.
    return ostrel::test::runOutput("tidy -errors -q " + ostrel::test::shellQuote(file) +
                                   " 2>&1 | grep -v ' - Warning: ' || true");
}

TEST(ConsolePages, ShowReportTextLiterallyInValidHtml) {
    PagesStore store;
    const ConsolePages pages(store);
    const Viewer admin{"<admin>", UserRole::Admin, "token"};
    // Every page kind is rendered for an admin, with the hostile text reaching it from the store,
    // the search form or the login message.
    const std::pair<const char*, std::string> rendered[] = {
        {"top", pages.top(admin, "7d", kNow)},
        {"group", pages.group(admin, kHostile, 0).value()},
        {"report", pages.report(admin, 7).value()},
        {"search", pages.search(admin, {{"unique", kHostile}})},
        {"login", pages.login("token", kHostile)},
    };
    for (const auto& [name, html] : rendered) {
        SCOPED_TRACE(name);
        // No raw script tag and no raw "'&" may appear, while the escaped form of the hostile text
        // must appear.
        EXPECT_EQ(html.find("<script"), std::string::npos);
        EXPECT_EQ(html.find("'&"), std::string::npos);
        EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"), std::string::npos);
        EXPECT_EQ(tidyErrors(html), "");
    }
    EXPECT_NE(rendered[0].second.find("class=\"new\""), std::string::npos) << "first seen in the window";
    // The group link percent-encodes every reserved character of the signature, quote and
    // apostrophe included.
    EXPECT_NE(rendered[0].second.find("/group/%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E%27%26"),
              std::string::npos);
    // The search form value reaches the store as the raw text, not in escaped form.
    EXPECT_EQ(store.lastSearch.unique, kHostile);
}

TEST(ConsolePages, DownloadsAndReprocessOnlyForAdmins) {
    PagesStore store;
    const ConsolePages pages(store);
    const Viewer admin{"a", UserRole::Admin, "t"}, viewer{"v", UserRole::Viewer, "t"};
    // Admins get pack and file download links and the reprocess action. Viewers get no /report/7/
    // link at all and no reprocess action.
    EXPECT_NE(pages.report(admin, 7)->find("/report/7/pack"), std::string::npos);
    EXPECT_NE(pages.report(admin, 7)->find("/report/7/file/0"), std::string::npos);
    EXPECT_EQ(pages.report(viewer, 7)->find("/report/7/"), std::string::npos);
    EXPECT_NE(pages.group(admin, kHostile, 0)->find("/reprocess"), std::string::npos);
    EXPECT_EQ(pages.group(viewer, kHostile, 0)->find("/reprocess"), std::string::npos);
    // An unknown report or group gives no page at all rather than an empty one.
    EXPECT_FALSE(pages.report(admin, 8));
    EXPECT_FALSE(pages.group(admin, "other", 0));
}

TEST(ConsolePages, TopFramesAsModuleAndFunction) {
    // A stored frame "function (module+offset)" is shown as module!function. A frame holding only
    // module+offset is shown unchanged, and an empty frame stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"crash_segv (stack_sample+0x1230)", "stack_sample!crash_segv"},
        {"operator() (libx.so.1+0x10)", "libx.so.1!operator()"},
        {"libc.so.6+0x2a1c0", "libc.so.6+0x2a1c0"},
        {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(topFrameText(stored), shown) << stored;
}

TEST(WebText, FormsWithinBounds) {
    const auto tooMany = [] {
        std::string body;
        // i runs from 0 to kMaxFormFields inclusive, so the body has one field more than allowed.
        for (std::size_t i = 0; i <= kMaxFormFields; ++i)
            body += "f" + std::to_string(i) + "=1&";
        return body;
    }();
    // Both + and %XX decode, a repeated field keeps its first value, empty pairs are skipped, and
    // an empty value is kept. The whole form is refused for a cut-off or non-hex escape, a value
    // one byte over kMaxFormValueBytes, or too many fields.
    const struct {
        std::string body;
        bool parses;
        std::string user;
    } cases[] = {
        {"user=a+b%3C&password=x", true, "a b<"},
        {"user=first&user=second", true, "first"},
        {"&&user=&", true, ""},
        {"user=%4", false, ""},
        {"user=%zz", false, ""},
        {"user=" + std::string(kMaxFormValueBytes + 1, 'a'), false, ""},
        {tooMany, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        const auto form = parseForm(c.body);
        ASSERT_EQ(form.has_value(), c.parses);
        if (c.parses) {
            // An absent user field counts as empty here.
            EXPECT_EQ(form->count("user") ? form->at("user") : "", c.user);
        }
    }
    EXPECT_EQ(cookieValue("a=1; ostrel_session=tok; b=2", "ostrel_session"), "tok");
    // The cookie name must match whole, not as the tail of a longer name.
    EXPECT_EQ(cookieValue("xostrel_session=tok", "ostrel_session"), "");
    // Two empty secrets never compare equal.
    EXPECT_FALSE(sameSecret("", ""));
    // 32 random bytes come out as 64 hex characters, two per byte.
    EXPECT_EQ(randomHex(32).size(), 64u);
}

TEST(LoginThrottle, SlowsPerUserAndPerAddress) {
    LoginThrottle throttle;
    const std::int64_t t = 1000;
    // The first kFreeFailures failures carry no wait.
    for (unsigned i = 0; i < LoginThrottle::kFreeFailures; ++i) {
        EXPECT_EQ(throttle.waitSeconds("alice", "10.0.0.1", t), 0);
        throttle.failed("alice", "10.0.0.1", t);
    }
    EXPECT_EQ(throttle.waitSeconds("alice", "10.0.0.2", t), 1) << "the user is throttled anywhere";
    EXPECT_EQ(throttle.waitSeconds("bob", "10.0.0.1", t), 1) << "the address is throttled for anyone";
    // A different user coming from a different address is not held back.
    EXPECT_EQ(throttle.waitSeconds("bob", "10.0.0.2", t), 0);
    for (int i = 0; i < 20; ++i)
        throttle.failed("alice", "10.0.0.1", t);
    // Twenty more failures push the wait up to its ceiling, kMaxDelaySeconds.
    EXPECT_EQ(throttle.waitSeconds("alice", "10.0.0.1", t), LoginThrottle::kMaxDelaySeconds);
    // All failures happened at t, so once kMaxDelaySeconds have passed the wait is over.
    EXPECT_EQ(throttle.waitSeconds("alice", "10.0.0.1", t + LoginThrottle::kMaxDelaySeconds), 0);
    // A success clears the count for this user and address.
    throttle.succeeded("alice", "10.0.0.1");
    EXPECT_EQ(throttle.waitSeconds("alice", "10.0.0.1", t), 0);
}

TEST(LoginThrottle, TableStaysBounded) {
    LoginThrottle throttle;
    // There are kMaxEntries + 10 distinct users and addresses, each failing just often enough to
    // be throttled. Each pair fails at time i, so later pairs are newer.
    for (std::size_t i = 0; i < LoginThrottle::kMaxEntries + 10; ++i) {
        for (unsigned k = 0; k < LoginThrottle::kFreeFailures; ++k)
            throttle.failed("u" + std::to_string(i), "a" + std::to_string(i), static_cast<std::int64_t>(i));
    }
    // The newest keys are still counted; the oldest made room.
    const auto last = std::to_string(LoginThrottle::kMaxEntries + 9);
    // The address "none" was never seen, so any wait can only come from the user's own count.
    EXPECT_GT(throttle.waitSeconds("u" + last, "none", LoginThrottle::kMaxEntries + 9), 0);
    // u0 was among the first entries and has been dropped to make room, so it no longer waits.
    EXPECT_EQ(throttle.waitSeconds("u0", "none", 0), 0);
}

}  // namespace
