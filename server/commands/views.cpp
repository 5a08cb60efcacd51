/*
 * Renders report groups and single reports either as indented text or as one JSON value on a
 * single line. The JSON is built by string concatenation: json() quotes and escapes each string,
 * jsonList() joins the rendered items of a container, and groupJson and reportJson assemble fixed
 * key orders from them. Times go through isoTime as UTC with a trailing Z, and 64-bit addresses
 * and offsets through hex. writeGroups and writeReport only pick between the two renderings and
 * read nothing beyond the views they are given.
 */
#include "views.h"

#include <cstdio>
#include <ctime>
#include <ostream>

namespace ostrel::server {
namespace {

std::string json(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                // Six characters plus the terminator fit in eight.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Renders each item with write and joins the results with commas inside brackets; an empty
// container gives "[]". The first item is recognised by out still holding only the opening
// bracket.
template <typename Items, typename Write>
std::string jsonList(const Items& items, Write write) {
    std::string out = "[";
    for (const auto& item : items)
        out += (out.size() > 1 ? "," : "") + write(item);
    return out + "]";
}

std::string jsonText(const std::string& text) { return json(text); }

// Lower-case hexadecimal with a 0x prefix and no padding, e.g. 255 gives "0xff" and 0 gives "0x0";
// the longest, 18 characters, fits the buffer.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Comma-separated list for the text view, or "-" when nothing was written, so an empty list still
// shows a value.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out.empty() ? "-" : out;
}

// Key order is fixed; the lk key carries the group's lks list, and report ids are written as bare
// numbers, not strings.
std::string groupJson(const GroupView& group) {
    return "{\"signature\":" + json(group.signature) + ",\"count\":" + std::to_string(group.count) +
           ",\"first_seen\":" + json(isoTime(group.firstSeen)) +
           ",\"last_seen\":" + json(isoTime(group.lastSeen)) +
           ",\"products\":" + jsonList(group.products, jsonText) +
           ",\"lk\":" + jsonList(group.lks, jsonText) +
           ",\"top_frames\":" + jsonList(group.topFrames, jsonText) + ",\"reports\":" +
           jsonList(group.reportIds, [](std::int64_t id) { return std::to_string(id); }) + "}";
}

// Text block for one report. Lines appear only when they have content: the unique, lk and product
// lines only when unique is set, the crash line only for a nonzero signal, and the signature only
// when non-empty.
void reportText(const ReportView& report, std::ostream& out) {
    out << "report " << report.id << '\n'
        << "  outcome: "
        << (report.outcome ? outcomeName(*report.outcome) : stateName(report.state));
    if (!report.reason.empty())
        out << ": " << report.reason;
    // E.g. arrivals 1 gives "arrived 1 time" and 3 gives "arrived 3 times".
    out << "\n  received: " << isoTime(report.receivedAt) << " from " << report.sender
        << " (arrived " << report.arrivals << (report.arrivals == 1 ? " time" : " times") << ")\n"
        << "  size: " << report.size << " bytes, sha256 " << report.sha256 << '\n';
    if (report.pruned)
        out << "  files: removed after the retention period\n";
    if (!report.unique.empty())
        out << "  unique: " << report.unique << "\n  lk: " << report.lk
            << "\n  product: " << report.product << '\n';
    for (const auto& file : report.files)
        out << "  file: " << file.name << " (" << file.size << " bytes, sha1 " << file.digest << ")\n";
    if (report.signal != 0)
        out << "  crash: signal " << report.signal << ", code " << report.signalCode
            << ", address " << hex(report.faultAddress) << '\n';
    if (!report.signature.empty())
        out << "  signature: " << report.signature << '\n';
    // Frames are numbered from #0, the first entry of crashingFrames.
    for (std::size_t i = 0; i < report.crashingFrames.size(); ++i)
        out << "  #" << i << ' ' << frameLine(report.crashingFrames[i]) << '\n';
}

// Unlike the text view, every key is always present: outcome is null when absent, empty strings
// stay as empty strings, and the crash object appears even when signal is 0.
std::string reportJson(const ReportView& report) {
    return "{\"id\":" + std::to_string(report.id) + ",\"state\":" + json(stateName(report.state)) +
           ",\"outcome\":" + (report.outcome ? json(outcomeName(*report.outcome)) : "null") +
           ",\"reason\":" + json(report.reason) + ",\"received\":" + json(isoTime(report.receivedAt)) +
           ",\"sender\":" + json(report.sender) + ",\"arrivals\":" + std::to_string(report.arrivals) +
           ",\"size\":" + std::to_string(report.size) + ",\"sha256\":" + json(report.sha256) +
           ",\"pruned\":" + (report.pruned ? "true" : "false") + ",\"unique\":" + json(report.unique) +
           ",\"lk\":" + json(report.lk) + ",\"product\":" + json(report.product) + ",\"files\":" +
           jsonList(report.files,
                    [](const StoredFile& file) {
                        return "{\"name\":" + json(file.name) + ",\"size\":" + std::to_string(file.size) +
                               ",\"sha1\":" + json(file.digest) + "}";
                    }) +
           ",\"crash\":{\"signal\":" + std::to_string(report.signal) +
           ",\"code\":" + std::to_string(report.signalCode) +
           ",\"address\":" + json(hex(report.faultAddress)) + "},\"signature\":" + json(report.signature) +
           ",\"crashing_thread\":" +
           jsonList(report.crashingFrames,
                    [](const StoredFrame& frame) {
                        return "{\"module\":" + json(frame.module) + ",\"offset\":" +
                               json(hex(frame.offset)) + ",\"function\":" + json(frame.function) + "}";
                    }) +
           ",\"modules\":" +
           jsonList(report.modules,
                    [](const StoredModule& module) {
                        return "{\"path\":" + json(module.path) + ",\"build_id\":" + json(module.buildId) +
                               ",\"symbols_found\":" + (module.symbolsFound ? "true" : "false") + "}";
                    }) +
           "}";
}

}  // namespace

// Converts with gmtime_r, which fills a local struct instead of shared static storage, so calls
// from several threads do not clash.
std::string isoTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// JSON output is the whole list as one array on a single line; text output is one block per group,
// with top frames numbered from #0 and report ids space-separated after "reports:".
void writeGroups(const std::vector<GroupView>& groups, Output format, std::ostream& out) {
    if (format == Output::Json) {
        out << jsonList(groups, groupJson) << '\n';
        return;
    }
    for (const auto& group : groups) {
        out << "group " << group.signature << '\n'
            << "  count: " << group.count << ", first seen " << isoTime(group.firstSeen)
            << ", last seen " << isoTime(group.lastSeen) << '\n'
            << "  products: " << joined(group.products) << "; lk: " << joined(group.lks) << '\n';
        for (std::size_t i = 0; i < group.topFrames.size(); ++i)
            out << "  #" << i << ' ' << group.topFrames[i] << '\n';
        out << "  reports:";
        for (const auto id : group.reportIds)
            out << ' ' << id;
        out << '\n';
    }
}

// Only chooses the rendering; the view is written as given.
void writeReport(const ReportView& report, Output format, std::ostream& out) {
    if (format == Output::Json)
        out << reportJson(report) << '\n';
    else
        reportText(report, out);
}

}  // namespace ostrel::server
