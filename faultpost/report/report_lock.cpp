#include "faultpost/report/report_lock.h"

#include "crypto/hash_provider.h"
#include "formats/report_record.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace {

// A report name may hold any character and be longer than a file name may; its digest may not.
std::optional<std::string> lockFilePath(const std::wstring& reportName) {
    // Without a runtime folder the locks live in the account's own crash folder, which only the
    // account can create.
    const auto crashFolder = ostrel::formats::crashFolderPath();
    const auto folder = ostrel::sys::privateRuntimeFolder(
        "ostrel", crashFolder ? std::optional(*crashFolder + "/.locks") : std::nullopt);
    if (!folder)
        return std::nullopt;
    const std::string name = ostrel::text::toUtf8(reportName);
    ostrel::crypto::HashProvider hash;
    hash.update(name.data(), name.size());
    return *folder + "/report-" + hash.hexDigest() + ".lock";
}

}  // namespace

ReportLock::ReportLock(const std::wstring& reportName) {
    if (const auto path = lockFilePath(reportName))
        lock_.emplace(*path);
}

ReportLock::State ReportLock::state() const {
    return lock_ ? lock_->state() : State::Unavailable;
}

bool ReportLock::isBusy(const std::wstring& reportName) {
    const auto path = lockFilePath(reportName);
    return path && ostrel::sys::ExclusiveFileLock::isHeld(*path);
}

}  // namespace faultpost
