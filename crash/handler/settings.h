// The handler's settings: values of the machine hive's QualityReport key, read once per crash.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/report_storage.h"

namespace ostrel::crash {

struct CaptureSettings {
    std::string crashPath = ostrel::registry::kDefaultCrashPath;  // root's reports only
    std::uint64_t maxDumpBytes = 2048ull << 20;
    std::uint32_t maxReportsPerHour = 10;
    std::uint64_t minFreeBytes = 512ull << 20;
};

// The settings "crash_path", "max_dump_mb", "max_reports_per_hour" and "min_free_mb"; each
// missing or mistyped value keeps its default.
CaptureSettings readCaptureSettings();

}  // namespace ostrel::crash
