// The limits that refuse a report before anything is written: how often a program may report,
// and how much room a report needs.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::crash {

// Room kept for the module map when the free space is weighed against the dump.
constexpr std::uint64_t kModuleMapAllowance = 1 << 20;
// A report takes its files once, and faultpost writes them twice more beside them: the zip
// package (at worst as large as what it holds) and the PACK file made of it.
constexpr std::uint64_t kReportCopies = 3;

// Throws CaptureError(Refused) when `recent` reports of `executable` in the last hour reach
// `maxPerHour`.
void checkReportRate(unsigned recent, const std::string& executable, unsigned maxPerHour);

// The dump and module map (`reportFiles` bytes) and faultpost's zip package and PACK file of them
// must all fit in `availableBytes` with `minFreeBytes` left over: a report that runs out of room
// half-way is no report. Throws CaptureError(Refused) otherwise.
void checkFreeSpace(std::uint64_t availableBytes, std::uint64_t reportFiles,
                    std::uint64_t minFreeBytes);

}  // namespace ostrel::crash
