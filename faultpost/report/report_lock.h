// One run per report: a run holds its report's lock from loading the report to its last status
// write, so that a second run on the same report (the product or the user started it twice)
// neither packages it again, nor uploads it again, nor overwrites the first run's decision.
//
// The lock is an exclusive lock on "report-<SHA-1 of the name>.lock" in the account's private
// runtime folder (ostrel::sys::privateRuntimeFolder("ostrel"), else "<crash folder>/.locks"); the
// kernel releases it when the holder ends, however it ends.
#pragma once

#include <optional>
#include <string>

#include "platform/system/file_lock.h"

namespace faultpost {

class ReportLock {
  public:
    using State = ostrel::sys::ExclusiveFileLock::State;

    // Takes the lock of report `reportName` without waiting; see state().
    explicit ReportLock(const std::wstring& reportName);

    // Held: this run may work on the report. Busy: another run has it. Unavailable: no runtime
    // folder or lock file could be had.
    State state() const;

    // Whether some run holds the lock of `reportName` now. Never waits, never takes the lock, so
    // asking cannot make a starting run fail.
    static bool isBusy(const std::wstring& reportName);

  private:
    std::optional<ostrel::sys::ExclusiveFileLock> lock_;
};

}  // namespace faultpost
