#include "faultpost/pending/pending_commands.h"

#include <unistd.h>

#include <ctime>
#include <exception>
#include <string_view>
#include <vector>

#include "faultpost/pending/report_cleanup.h"
#include "faultpost/pending/report_summary.h"
#include "faultpost/report/report_lock.h"
#include "formats/report_record.h"
#include "platform/registry/account_folders.h"
#include "platform/system/account.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {

template <typename Body>
int reportingFailure(std::FILE* err, Body body) {
    try {
        return body();
    } catch (const std::exception& error) {
        std::fprintf(err, "faultpost: %s\n", error.what());
        return 1;
    }
}

// The environment of a command run as a service account: this one without what points into
// root's own home and runtime folders, so the account finds its own hive and folders.
std::vector<std::string> accountEnvironment() {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_") &&
            !text.starts_with("OSTREL_USER_HIVE="))
            kept.emplace_back(text);
    }
    return kept;
}

// Root looks after the service accounts' reports as well: the same command runs once per account
// that has a folder of its own, as that account, so root never acts on files an account controls
// with more than that account's rights. 0 when every run ended with 0.
int forEachServiceAccount(const char* command, std::FILE* out, std::FILE* err) {
    if (::geteuid() != 0)
        return 0;
    int code = 0;
    for (const auto& owner : ostrel::registry::accountFolderOwners()) {
        std::fflush(out);
        std::fflush(err);
        const int ended = ostrel::sys::runAsAccount(owner.uid, owner.gid, "/proc/self/exe",
                                                    {"faultpost", command}, accountEnvironment());
        if (ended < 0)
            std::fprintf(err, "faultpost: cannot run %s as uid %u\n", command, owner.uid);
        if (ended != 0)
            code = 1;  // the account's run named its problems itself
    }
    return code;
}

}  // namespace

bool reportBusy(const std::wstring& reportName) {
    return ReportLock::isBusy(reportName);
}

int listPending(std::FILE* out, std::FILE* err) {
    return reportingFailure(err, [out, err] {
        for (const ReportSummary& report : pendingOnly(readReports()))
            std::fprintf(out, "%s\n", summaryLine(report, reportBusy(report.name)).c_str());
        return forEachServiceAccount("--pending", out, err);
    });
}

int cleanReports(std::FILE* out, std::FILE* err) {
    return reportingFailure(err, [out, err] {
        const CleanupResult result =
            removeOldReports(readReports(), ostrel::formats::crashFolderPath().value_or(""),
                             std::time(nullptr), keepReportsDays(), &reportBusy);
        for (const std::wstring& name : result.removed)
            std::fprintf(out, "removed %s\n", printable(ostrel::text::toLocal(name)).c_str());
        for (const std::string& problem : result.problems)
            std::fprintf(err, "faultpost: %s\n", printable(problem).c_str());
        const int accounts = forEachServiceAccount("--clean", out, err);
        return result.problems.empty() && accounts == 0 ? 0 : 1;
    });
}

}  // namespace faultpost
