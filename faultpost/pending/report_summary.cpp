/*
 * Builds ReportSummary values from the report history keys. reportNames enumerates the subkey
 * names, and summarize loads each one through Report to get its status, listed files, total size
 * and creation time. pendingOnly filters and orders those summaries. printable and summaryLine
 * format one report per terminal line.
 */
#include "faultpost/pending/report_summary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/registry/report_root.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "formats/report_record.h"
#include "platform/system/error.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace reg = ostrel::registry;

namespace {

std::vector<std::wstring> reportNames() {
    reg::HKEY history;
    const reg::LSTATUS opened = reg::RegOpenKeyEx(
        ostrel::registry::reportRoot(), ostrel::formats::kReportHistoryKeyPath, reg::KEY_READ, history);
    // A missing history key means there are no reports yet, not an error.
    if (opened == reg::ERROR_FILE_NOT_FOUND)
        return {};
    if (opened != reg::ERROR_SUCCESS)
        throw ostrel::Error(L"cannot read the report keys: " +
                            ostrel::text::fromUtf8(reg::statusText(opened)));
    std::vector<std::wstring> names;
    // Enumeration stops at the first non-success status, which covers both the end of the list and
    // any read failure.
    for (reg::DWORD index = 0;; ++index) {
        wchar_t name[reg::kMaxKeyNameChars + 1];
        reg::DWORD chars = reg::kMaxKeyNameChars + 1;
        if (reg::RegEnumKeyEx(history, index, name, &chars) != reg::ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

ReportSummary summarize(const std::wstring& name) {
    ReportSummary summary;
    summary.name = name;
    Report report(name);
    try {
        report.load();
    } catch (const ReportException&) {
        // The status is read before the file list: a key without "Files" keeps its status.
    }
    summary.status = report.status();
    std::optional<std::time_t> oldestFile;
    for (const ReportFile& file : report.files()) {
        summary.files.push_back(ostrel::text::toUtf8(file.first));
        struct stat st {};
        // A path that cannot be stat'ed still counts as a file but adds no bytes and no time.
        if (::stat(summary.files.back().c_str(), &st) != 0)
            continue;
        summary.totalBytes += static_cast<std::uint64_t>(st.st_size);
        oldestFile = std::min(oldestFile.value_or(st.st_mtime), st.st_mtime);
    }
    // A name in the capture's form wins over file times; a name the parser rejects falls back to
    // the oldest modification time, or to nullopt when no listed file exists.
    if (const auto parts = ostrel::formats::parseReportName(ostrel::text::toUtf8(name)))
        summary.made = parts->made;
    else
        summary.made = oldestFile;
    return summary;
}

}  // namespace

std::vector<ReportSummary> readReports() {
    std::vector<ReportSummary> reports;
    for (const std::wstring& name : reportNames())
        reports.push_back(summarize(name));
    return reports;
}

std::vector<ReportSummary> pendingOnly(std::vector<ReportSummary> reports) {
    std::erase_if(reports,
                  [](const ReportSummary& r) { return r.status != ReportStatus::Pending; });
    // Stable, so reports of equal age keep their key order.
    std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
        // Known times come before unknown ones; comparing value_or(0) only matters once both have
        // a value.
        if (a.made.has_value() != b.made.has_value())
            return a.made.has_value();
        return a.made.value_or(0) < b.made.value_or(0);
    });
    return reports;
}

std::string printable(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // A C1 control is two UTF-8 bytes, 0xC2 then 0x80 to 0x9F; both are consumed and replaced
        // by a single '?'.
        const bool c1 = byte == 0xC2 && i + 1 < line.size() &&
                        static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(line[i + 1]) <= 0x9F;
        if (c1)
            ++i;
        // Example: the bytes C2 85 become one '?', while C2 A9 are copied unchanged, one byte per
        // pass.
        out += byte < 0x20 || byte == 0x7F || c1 ? '?' : line[i];
    }
    return out;
}

std::string summaryLine(const ReportSummary& report, bool busy) {
    char made[32] = "unknown time";
    if (report.made) {
        std::tm local{};
        localtime_r(&*report.made, &local);
        std::strftime(made, sizeof made, "%Y-%m-%d %H:%M:%S", &local);
    }
    const std::size_t count = report.files.size();
    char counts[96];
    // Example: one file of 2048 bytes gives "1 file  2048 bytes"; any other count takes the
    // plural.
    std::snprintf(counts, sizeof counts, "%zu file%s  %llu bytes", count, count == 1 ? "" : "s",
                  static_cast<unsigned long long>(report.totalBytes));
    return printable(ostrel::text::toLocal(report.name)) + "  " + made + "  " + counts +
           (busy ? "  busy" : "");
}

}  // namespace faultpost
