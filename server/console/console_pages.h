// The console's pages, rendered from the store through the templates. Every value from a
// report goes through a double mustache (HTML-escaped); no template uses the raw form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "server/store/report_store.h"

namespace ostrel::server {

// Who looks, and the token that the page's forms must carry back.
struct Viewer {
    std::string name;
    UserRole role = UserRole::Viewer;
    std::string csrf;
};

// Top-crash windows: the query value, its label, its length.
struct CrashWindow {
    const char* key;
    const char* label;
    std::int64_t seconds;
};
inline constexpr CrashWindow kCrashWindows[] = {
    {"24h", "24 hours", 86400}, {"7d", "7 days", 7 * 86400}, {"30d", "30 days", 30 * 86400}};
// Groups on the top-crashes page; reports per page of a group or a search.
inline constexpr std::int64_t kTopGroups = 50;
inline constexpr std::int64_t kReportsPerPage = 50;
// Deepest page a list offers: bounds the offset a query can ask the store for.
inline constexpr std::int64_t kMaxPage = 10000;

class ConsolePages {
  public:
    explicit ConsolePages(ReportStore& store) : store_(store) {}

    std::string login(const std::string& loginCsrf, const std::string& message) const;
    // A page with one sentence, for refusals and faults; `viewer` may be null.
    std::string message(const Viewer* viewer, const std::string& title,
                        const std::string& text) const;
    std::string top(const Viewer& viewer, const std::string& window, std::int64_t now) const;
    // nullopt: no such group.
    std::optional<std::string> group(const Viewer& viewer, const std::string& signature,
                                     std::int64_t page) const;
    std::optional<std::string> report(const Viewer& viewer, std::int64_t id) const;
    // `query`: the search form's fields as sent.
    std::string search(const Viewer& viewer, const std::map<std::string, std::string>& query) const;

  private:
    ReportStore& store_;
};

// "YYYY-MM-DD HH:MM" in UTC.
std::string timeText(std::int64_t seconds);
// `module!function`, or `module+0xOFFSET` without a symbol.
std::string frameText(const StoredFrame& frame);
// A group's top frame as processing stores it, "function (module+0xOFFSET)" or
// "module+0xOFFSET", in the console's `module!function` form.
std::string topFrameText(const std::string& stored);

}  // namespace ostrel::server
