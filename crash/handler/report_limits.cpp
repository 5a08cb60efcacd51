/*
 * Applies the two limits that are checked before anything is written, each refusing with
 * CaptureError(Refused) and a message giving the numbers.
 */
#include "crash/handler/report_limits.h"

#include "crash/handler/capture_error.h"

namespace ostrel::crash {

void checkReportRate(unsigned recent, const std::string& executable, unsigned maxPerHour) {
    // Reaching the limit already refuses: recent 5 with maxPerHour 5 is refused, and recent 4
    // passes.
    if (recent >= maxPerHour)
        throw CaptureError(CaptureErrorCode::Refused,
                           std::to_string(recent) + " reports of " + executable +
                               " in the last hour (max_reports_per_hour " +
                               std::to_string(maxPerHour) + ")");
}

void checkFreeSpace(std::uint64_t availableBytes, std::uint64_t reportFiles,
                    std::uint64_t minFreeBytes) {
    const std::uint64_t needed = reportFiles * kReportCopies;
    // The subtraction runs only once availableBytes >= needed, so it cannot wrap. With 1000 MiB
    // free and 300 MiB of files, 900 MiB are needed and 100 MiB would be left, which fails a
    // min_free of 200.
    if (availableBytes < needed || availableBytes - needed < minFreeBytes)
        throw CaptureError(
            CaptureErrorCode::Refused,
            "only " + std::to_string(availableBytes >> 20) + " MiB free for a report of " +
                std::to_string(needed >> 20) + " MiB (a dump and module map of " +
                std::to_string(reportFiles >> 20) +
                " MiB, and faultpost's zip package and PACK file of them); " +
                std::to_string(minFreeBytes >> 20) + " MiB must stay free (min_free_mb)");
}

}  // namespace ostrel::crash
