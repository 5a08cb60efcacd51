// The handler's settings: values of the machine hive's QualityReport key, read once per crash.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "formats/dump_size.h"
#include "formats/report_record.h"

namespace ostrel::crash {

struct CaptureSettings {
    std::string crashPath = ostrel::formats::kDefaultCrashPath;  // root's reports only
    std::uint64_t maxDumpBytes = ostrel::formats::kDefaultMaxDumpBytes;
    std::uint32_t maxReportsPerHour = 10;
    std::uint64_t minFreeBytes = 512ull << 20;
    // For tests only: a pause while the process is held, standing for a slow disk. Taken from
    // $OSTREL_CRASH_TEST_DELAY_MS through secure_getenv (so never for a process started with
    // raised rights), never from the registry; it can only cost the crashed process's own report
    // its memory contents, as a slow disk would.
    std::chrono::milliseconds testDelay{0};
};

// The settings "crash_path", "max_dump_mb", "max_reports_per_hour" and "min_free_mb"; each
// missing or mistyped value keeps its default.
CaptureSettings readCaptureSettings();

}  // namespace ostrel::crash
