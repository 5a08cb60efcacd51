/*
 * Builds the console's HTML pages from ReportStore queries through the compiled mustache
 * templates. Each public page method fills a mu::data tree and ends in renderPage, which puts the
 * page's own template in as the "body" partial of layout.mustache, together with the shared chart,
 * frame-table and report-list partials and, for a logged-in viewer, the name, role and CSRF token.
 * Helpers turn stored values into display text: UTC times, `module!function` frames, signal names
 * and outcomes with reasons. Group and search lists fetch one row more than a page holds, and that
 * extra row decides whether a "next" link is offered.
 */
#include "console_pages.h"

#include <kainjow/mustache.hpp>
#include <string.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "server/console/console_assets.h"
#include "server/console/svg_chart.h"
#include "server/console/web_text.h"

namespace ostrel::server {
namespace {

namespace mu = kainjow::mustache;

// The bars of a top-crashes trend and of a group's chart.
constexpr int kTrendBarWidth = 4;
constexpr int kTrendHeight = 20;
// The group page's chart uses wider and taller bars than the small trend drawn on each row of the
// top-crashes page.
constexpr int kChartBarWidth = 12;
constexpr int kChartHeight = 120;
// The group chart covers at most this many days, ending at the group's last day.
constexpr std::int64_t kChartDays = 60;
constexpr std::int64_t kChartMinDays = 14;  // a young group's chart still reads as a time line

// Copies the compiled asset into a std::string for the mustache engine; a missing asset throws
// std::out_of_range to the caller.
std::string assetText(const char* name) { return std::string(consoleAsset(name)); }

// The lambda keeps only the `name` pointer and reads the template when the renderer asks for the
// partial. Every caller passes a string literal, so the pointer is still valid at render time.
mu::data partial(const char* name) {
    return mu::partial([name] { return assetText(name); });
}

// Renders `body` inside the layout; the partials every page may use are offered here.
std::string renderPage(const char* body, const std::string& title, mu::data data,
                       const Viewer* viewer) {
    data.set("title", title);
    // Giving the body as a partial renders it in the same data context as the layout, so the body
    // template sees every field the page method set.
    data.set("body", partial(body));
    data.set("svgchart", partial("chart.mustache"));
    data.set("frametable", partial("frames.mustache"));
    data.set("reportlist", partial("reports.mustache"));
    // The login page passes null, so its data has no "user" entry at all.
    if (viewer) {
        mu::data user;
        user.set("name", viewer->name);
        user.set("role", roleName(viewer->role));
        user.set("csrf", viewer->csrf);
        data.set("user", user);
    }
    // The layout is parsed on every render. Its validity is checked only after rendering, and a
    // template error becomes a runtime_error; onRequest in the console server catches it and
    // answers 500.
    mu::mustache layout(assetText("layout.mustache"));
    std::string html = layout.render(data);
    if (!layout.is_valid())
        throw std::runtime_error("console template: " + layout.error_message());
    return html;
}

// Separates the values with ", ", for example {"a", "b"} gives "a, b"; an empty vector gives an
// empty string.
std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (const auto& value : values)
        text += (text.empty() ? "" : ", ") + value;
    return text;
}

// `labeled`: dates under the bars and the highest count, for the charts big enough to hold them.
mu::data chartData(const Chart& chart, bool labeled = false) {
    // kLabelRoom is the extra height below the bars for the date labels. Worked numbers: the
    // labeled group chart of height 120 gets fullHeight 137 and its label text at y 134; an
    // unlabeled trend of height 20 gets fullHeight 21.
    constexpr int kLabelRoom = 16;
    mu::data data;
    data.set("width", std::to_string(chart.width));
    data.set("height", std::to_string(chart.height));
    data.set("most", std::to_string(chart.most));
    data.set("fullHeight", std::to_string(chart.height + 1 + (labeled ? kLabelRoom : 0)));
    data.set("label", chart.label);
    // Every bar number is turned into a string because the template only inserts text.
    mu::data bars(mu::data::type::list);
    for (const ChartBar& bar : chart.bars) {
        mu::data item;
        item.set("x", std::to_string(bar.x));
        item.set("y", std::to_string(bar.y));
        item.set("w", std::to_string(bar.width));
        item.set("h", std::to_string(bar.height));
        item.set("tip", bar.tip);
        bars.push_back(item);
    }
    data.set("bars", bars);
    if (labeled) {
        mu::data labels;
        labels.set("textY", std::to_string(chart.height + kLabelRoom - 2));
        labels.set("first", chart.firstLabel);
        labels.set("last", chart.lastLabel);
        data.set("labels", labels);
    }
    return data;
}

// A report that is not Done, or that has no outcome yet, shows its state name. A finished one
// shows the outcome name, followed by ": reason" unless it is Verified or the reason is empty.
std::string outcomeText(ReportState state, const std::optional<ReportOutcome>& outcome,
                        const std::string& reason) {
    if (state != ReportState::Done || !outcome)
        return stateName(state);
    std::string text = outcomeName(*outcome);
    if (*outcome != ReportOutcome::Verified && !reason.empty())
        text += ": " + reason;
    return text;
}

// Callers ask the store for kReportsPerPage + 1 items, and only the first kReportsPerPage are
// shown. For example, 51 items on page 0 show 50 rows and a next link ending "1", with no previous
// link. `pageLink` must end in "page=" so the page number can be appended. The next link stops at
// kMaxPage.
mu::data reportList(const std::vector<ReportListItem>& items, std::int64_t page,
                    const std::string& pageLink) {
    mu::data list(mu::data::type::list);
    const std::size_t shown = std::min<std::size_t>(items.size(), kReportsPerPage);
    for (std::size_t i = 0; i < shown; ++i) {
        const ReportListItem& item = items[i];
        mu::data row;
        row.set("id", std::to_string(item.id));
        row.set("received", timeText(item.receivedAt));
        row.set("outcome", outcomeText(item.state, item.outcome, item.reason));
        row.set("product", item.product);
        row.set("lk", item.lk);
        row.set("unique", item.unique);
        row.set("size", std::to_string(item.size));
        list.push_back(row);
    }
    mu::data data;
    data.set("reports", list);
    data.set("hasReports", shown > 0);
    if (page > 0)
        data.set("previous", pageLink + std::to_string(page - 1));
    // One more than a page was asked for: there is a next page.
    if (items.size() > shown && page < kMaxPage)
        data.set("next", pageLink + std::to_string(page + 1));
    return data;
}

// Copies only the named keys that exist in `from`. A key that reportList left unset, such as
// "previous" on page 0, stays absent instead of becoming empty, so the template's section for it
// stays hidden.
void merge(mu::data& into, const mu::data& from, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (const mu::data* value = from.get(name))
            into.set(name, *value);
    }
}

mu::data framesData(const std::vector<StoredFrame>& frames) {
    mu::data list(mu::data::type::list);
    int index = 0;
    for (const StoredFrame& frame : frames) {
        mu::data row;
        row.set("index", std::to_string(index++));
        row.set("frame", frameText(frame));  // never empty: a module at least
        row.set("source", frame.sourceFile.empty()
                              ? std::string()
                              : frame.sourceFile + (frame.sourceLine
                                                        ? ":" + std::to_string(frame.sourceLine)
                                                        : std::string()));
        list.push_back(row);
    }
    return list;
}

// A signal of 0 means none was recorded. sigabbrev_np returns the name without its "SIG" prefix,
// or null for a number it does not know. std::hex is inserted only before the address, so the
// signal and code print in decimal. For example, 11 on Linux gives "SIGSEGV (11), code 1, address
// 0x…".
std::string crashText(const ReportView& report) {
    if (report.signal == 0)
        return "unknown";
    std::ostringstream text;
    const char* name = sigabbrev_np(report.signal);
    text << (name ? std::string("SIG") + name : "signal " + std::to_string(report.signal))
         << " (" << report.signal << "), code " << report.signalCode << ", address 0x" << std::hex
         << report.faultAddress;
    return text.str();
}


// "YYYY-MM-DD" as the UTC midnight that starts it; nullopt when malformed.
std::optional<std::int64_t> dayStart(const std::string& text) {
    // The zeroed tm leaves hour, minute and second at 0. strptime must consume the whole string,
    // so a trailing character after the day is refused. timegm reads the fields as UTC, not as
    // local time.
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d", &parts);
    if (!end || *end != '\0')
        return std::nullopt;
    return static_cast<std::int64_t>(timegm(&parts));
}

// An absent key and an empty value both give "", so the search treats them alike.
std::string field(const std::map<std::string, std::string>& query, const char* name) {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

}  // namespace

// A time of 0 or less is shown as "-", the form used for a time that is not set. The 32-byte
// buffer holds the 20 characters of a four-digit-year result.
std::string timeText(std::int64_t seconds) {
    if (seconds <= 0)
        return "-";
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// The module path is cut to its base name. For example, "/usr/lib/libc.so.6" with function "abort"
// gives "libc.so.6!abort", and without a function, offset 0x2a gives "libc.so.6+0x2a".
std::string frameText(const StoredFrame& frame) {
    const auto slash = frame.module.rfind('/');
    const std::string module = slash == std::string::npos ? frame.module : frame.module.substr(slash + 1);
    if (!frame.function.empty())
        return module + "!" + frame.function;
    std::ostringstream text;
    text << module << "+0x" << std::hex << frame.offset;
    return text.str();
}

// Trace of "abort (libc.so.6+0x2a)": `open` finds the last " (", and the substr length of size −
// open − 3 drops " (" and ")", leaving "libc.so.6+0x2a". Cutting at the last '+' leaves
// "libc.so.6", and the result is "libc.so.6!abort". Text with no " (" or no closing ")", such as
// the bare "module+0xOFFSET" form, is returned unchanged.
std::string topFrameText(const std::string& stored) {
    const auto open = stored.rfind(" (");
    if (open == std::string::npos || !stored.ends_with(")"))
        return stored;
    const std::string where = stored.substr(open + 2, stored.size() - open - 3);
    const auto plus = where.rfind('+');
    return (plus == std::string::npos ? where : where.substr(0, plus)) + "!" + stored.substr(0, open);
}

// The login token goes into the form so that the login handler can compare it with the login
// cookie. No viewer is passed because nobody is logged in yet.
std::string ConsolePages::login(const std::string& loginCsrf, const std::string& message) const {
    mu::data data;
    data.set("loginCsrf", loginCsrf);
    if (!message.empty())
        data.set("message", message);
    return renderPage("login.mustache", "Log in", data, nullptr);
}

std::string ConsolePages::message(const Viewer* viewer, const std::string& title,
                                  const std::string& text) const {
    mu::data data;
    data.set("message", text);
    return renderPage("message.mustache", title, data, viewer);
}

std::string ConsolePages::top(const Viewer& viewer, const std::string& windowKey,
                              std::int64_t now) const {
    // An unknown or empty window key falls back to the second window, 7 days.
    const CrashWindow* chosen = &kCrashWindows[1];
    mu::data windows(mu::data::type::list);
    for (const CrashWindow& window : kCrashWindows) {
        if (windowKey == window.key)
            chosen = &window;
    }
    for (const CrashWindow& window : kCrashWindows) {
        mu::data item;
        item.set("key", window.key);
        item.set("label", window.label);
        item.set("current", &window == chosen);
        windows.push_back(item);
    }
    // The span ends at now + 1 so that a report received in the current second is counted. This
    // matches search, which uses the next day's start as its end.
    const TimeWindow span{now - chosen->seconds, now + 1};
    const auto groups = store_.topGroups(span, kTopGroups);
    std::vector<std::string> signatures;
    for (const auto& group : groups)
        signatures.push_back(group.signature);
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> perDay;
    // The store is asked for daily counts only when there is at least one group, and the rows are
    // sorted into one series per signature.
    if (!signatures.empty()) {
        for (const DailyCount& daily : store_.dailyCounts(signatures, span))
            perDay[daily.signature].emplace_back(daily.day, daily.count);
    }
    // Day numbers count days since the epoch, by integer division of UTC seconds.
    const std::int64_t firstDay = span.from / kSecondsPerDay, lastDay = now / kSecondsPerDay;
    mu::data rows(mu::data::type::list);
    for (const GroupSummary& group : groups) {
        mu::data row;
        row.set("count", std::to_string(group.windowCount));
        row.set("signature", group.signature);
        row.set("url", percentEncode(group.signature));
        // A group counts as new when it was first seen inside the chosen window.
        row.set("isNew", group.firstSeen >= span.from);
        row.set("topFrame", group.topFrames.empty() ? std::string("-")
                                                    : topFrameText(group.topFrames.front()));
        row.set("firstSeen", timeText(group.firstSeen));
        row.set("lastSeen", timeText(group.lastSeen));
        row.set("products", joined(group.products));
        row.set("lks", joined(group.lks));
        // operator[] gives a group with no daily rows an empty series instead of failing.
        row.set("chart", chartData(dailyChart(firstDay, lastDay, perDay[group.signature],
                                              kTrendBarWidth, kTrendHeight, "reports per day")));
        rows.push_back(row);
    }
    mu::data data;
    data.set("windows", windows);
    data.set("groups", rows);
    data.set("hasGroups", !groups.empty());
    return renderPage("top.mustache", std::string("Top crashes of the last ") + chosen->label, data,
                      &viewer);
}

std::optional<std::string> ConsolePages::group(const Viewer& viewer, const std::string& signature,
                                               std::int64_t page) const {
    const auto summary = store_.group(signature);
    // An unknown signature gives nullopt, which the server answers with 404.
    if (!summary)
        return std::nullopt;
    const std::int64_t lastDay = summary->lastSeen / kSecondsPerDay;
    // With L as the last day: a group first seen 100 days before L starts at L − 59, giving 60
    // days; one first seen 3 days before L starts at L − 13, giving 14 days. The low bound never
    // exceeds the high one, as std::clamp requires.
    const std::int64_t firstDay =
        std::clamp(summary->firstSeen / kSecondsPerDay, lastDay - kChartDays + 1, lastDay - kChartMinDays + 1);
    std::vector<std::pair<std::int64_t, std::int64_t>> counts;
    // The seconds window runs from the start of firstDay to the start of the day after lastDay, so
    // it covers whole days.
    for (const DailyCount& daily :
         store_.dailyCounts({signature}, {firstDay * kSecondsPerDay, (lastDay + 1) * kSecondsPerDay}))
        counts.emplace_back(daily.day, daily.count);
    mu::data data;
    data.set("signature", signature);
    data.set("url", percentEncode(signature));
    data.set("total", std::to_string(summary->totalCount));
    data.set("firstSeen", timeText(summary->firstSeen));
    data.set("lastSeen", timeText(summary->lastSeen));
    data.set("chart", chartData(dailyChart(firstDay, lastDay, counts, kChartBarWidth, kChartHeight,
                                           "reports per day"),
                                true));
    mu::data frames(mu::data::type::list);
    for (const auto& frame : summary->topFrames)
        frames.push_back(topFrameText(frame));
    data.set("topFrames", frames);
    // Products and lks are each turned into a list of value and count rows under their own key.
    for (const auto& [name, spread] : {std::pair{"products", store_.productSpread(signature)},
                                       std::pair{"lks", store_.lkSpread(signature)}}) {
        mu::data list(mu::data::type::list);
        for (const ValueCount& value : spread) {
            mu::data row;
            row.set("value", value.value);
            row.set("count", std::to_string(value.count));
            list.push_back(row);
        }
        data.set(name, list);
    }
    // The CSRF token is set because the group page's forms are POSTed, and every POST must carry
    // it back.
    data.set("admin", viewer.role == UserRole::Admin);
    data.set("csrf", viewer.csrf);
    // The offset is page × 50 and the limit is 51. The extra row only tells reportList that a next
    // page exists.
    const auto items =
        store_.groupReports(signature, {page * kReportsPerPage, kReportsPerPage + 1});
    // The paging link reads "/group/<encoded signature>?page=", and reportList appends the page
    // number.
    merge(data, reportList(items, page, "/group/" + percentEncode(signature) + "?page="),
          {"reports", "hasReports", "previous", "next"});
    return renderPage("group.mustache", "Crash group", data, &viewer);
}

std::optional<std::string> ConsolePages::report(const Viewer& viewer, std::int64_t id) const {
    const auto report = store_.report(id);
    if (!report)
        return std::nullopt;
    mu::data data;
    data.set("id", std::to_string(report->id));
    data.set("outcome", outcomeText(report->state, report->outcome, report->reason));
    // A report without a signature, not yet grouped, gets no "signature" entry and so no link to a
    // group.
    if (!report->signature.empty()) {
        mu::data signature;
        signature.set("text", report->signature);
        signature.set("url", percentEncode(report->signature));
        data.set("signature", signature);
    }
    data.set("crash", crashText(*report));
    data.set("unique", report->unique);
    data.set("product", report->product);
    data.set("lk", report->lk);
    data.set("received", timeText(report->receivedAt));
    data.set("sender", report->sender);
    data.set("arrivals", std::to_string(report->arrivals));
    data.set("size", std::to_string(report->size));
    data.set("sha256", report->sha256.empty() ? std::string("-") : report->sha256);
    data.set("admin", viewer.role == UserRole::Admin);
    data.set("pruned", report->pruned);
    mu::data others(mu::data::type::list);
    // Only the first thread flagged as crashing fills "crashing". Any later flagged thread is
    // listed among the others.
    bool crashingShown = false;
    for (const StoredThread& thread : report->threads) {
        mu::data item;
        item.set("threadId", std::to_string(thread.threadId));
        item.set("count", std::to_string(thread.frames.size()));
        item.set("frames", framesData(thread.frames));
        if (thread.crashing && !crashingShown) {
            data.set("crashing", item);
            crashingShown = true;
        } else {
            others.push_back(item);
        }
    }
    // When no thread carries the flag but the report kept crashing frames, those frames are shown
    // under thread id "?" and without a count.
    if (!crashingShown && !report->crashingFrames.empty()) {
        mu::data item;
        item.set("threadId", std::string("?"));
        item.set("frames", framesData(report->crashingFrames));
        data.set("crashing", item);
    }
    data.set("hasOthers", !others.is_empty_list());
    data.set("others", others);
    mu::data modules(mu::data::type::list);
    for (const StoredModule& module : report->modules) {
        mu::data row;
        row.set("path", module.path);
        row.set("buildId", module.buildId.empty() ? std::string("-") : module.buildId);
        row.set("symbols", module.symbolsFound ? "found" : "not found");
        modules.push_back(row);
    }
    data.set("modules", modules);
    mu::data files(mu::data::type::list);
    // The index is the file's position in report->files. The download route
    // /report/<id>/file/<index> looks the file up by that same position.
    std::size_t index = 0;
    for (const StoredFile& file : report->files) {
        mu::data row;
        row.set("name", file.name);
        row.set("size", std::to_string(file.size));
        row.set("digest", file.digest.empty() ? std::string("-") : file.digest);
        row.set("index", std::to_string(index++));
        files.push_back(row);
    }
    data.set("files", files);
    return renderPage("report.mustache", "Report " + std::to_string(report->id), data, &viewer);
}

std::string ConsolePages::search(const Viewer& viewer,
                                 const std::map<std::string, std::string>& query) const {
    mu::data data;
    ReportSearch search;
    bool searched = false;
    // The four text fields are written into the ReportSearch through pointers and also echoed back
    // into the form. Any non-empty field marks the form as searched.
    for (const auto& [name, target] :
         {std::pair{"signature", &search.signature}, std::pair{"unique", &search.unique},
          std::pair{"product", &search.product}, std::pair{"lk", &search.lk}}) {
        *target = field(query, name);
        data.set(name, *target);
        searched = searched || !target->empty();
    }
    std::string error;
    const std::string from = field(query, "from"), until = field(query, "until");
    data.set("from", from);
    data.set("until", until);
    if (!from.empty() || !until.empty()) {
        // A missing start means 0. A missing end means INT64_MAX minus one day, so that adding a
        // day below cannot overflow. The end becomes the start of the day after `until`, so the
        // `until` day itself is included.
        const auto start = from.empty() ? std::optional<std::int64_t>(0) : dayStart(from);
        const auto end = until.empty() ? std::optional<std::int64_t>(INT64_MAX - kSecondsPerDay)
                                       : dayStart(until);
        if (!start || !end)
            error = "Dates are written YYYY-MM-DD.";
        else
            search.received = TimeWindow{*start, *end + kSecondsPerDay};
        // A date given, even a malformed one, counts as a search, so the error is shown rather
        // than an empty form.
        searched = true;
    }
    const std::string outcome = field(query, "outcome");
    mu::data outcomes(mu::data::type::list);
    // The first option, with value "" and label "any", sets no outcome filter. `selected` marks
    // the option that was sent.
    for (const auto& [value, label] : {std::pair{"", "any"}, std::pair{"verified", "verified"},
                                       std::pair{"rejected", "rejected"}, std::pair{"failed", "failed"}}) {
        mu::data option;
        option.set("value", value);
        option.set("label", label);
        option.set("selected", outcome == value);
        outcomes.push_back(option);
    }
    data.set("outcomes", outcomes);
    // The sent value must equal one of the three outcome names exactly; a match sets the filter.
    for (const ReportOutcome known : {ReportOutcome::Verified, ReportOutcome::Rejected, ReportOutcome::Failed}) {
        if (outcome == outcomeName(known)) {
            search.outcome = known;
            searched = true;
        }
    }
    if (!outcome.empty() && !search.outcome)
        error = "There is no outcome \"" + outcome + "\".";
    std::int64_t page = 0;
    // A missing or non-numeric page makes stoll throw, and the page stays 0. A leading number
    // followed by other text, such as "3x", gives 3. An out-of-range value also throws and stays
    // 0, and the result is clamped to 0..kMaxPage.
    try {
        page = std::clamp<std::int64_t>(std::stoll(field(query, "page")), 0, kMaxPage);
    } catch (const std::exception&) {
    }
    // An error replaces the result list. A form with no field filled only shows the form, and the
    // store is not queried.
    if (!error.empty()) {
        data.set("error", error);
    } else if (searched) {
        // The link repeats every field percent-encoded and ends in "page=", ready for reportList
        // to append the page number.
        std::string link = "/search?";
        for (const char* name : {"signature", "unique", "product", "lk", "from", "until", "outcome"})
            link += std::string(name) + "=" + percentEncode(field(query, name)) + "&";
        link += "page=";
        data.set("searched", true);
        merge(data, reportList(store_.searchReports(search, {page * kReportsPerPage, kReportsPerPage + 1}),
                               page, link),
              {"reports", "hasReports", "previous", "next"});
    }
    return renderPage("search.mustache", "Search reports", data, &viewer);
}

}  // namespace ostrel::server
