#include "crash/handler/settings.h"

#include "platform/registry/registry.h"
#include "platform/registry/report_root.h"
#include "platform/registry/values.h"

namespace ostrel::crash {

CaptureSettings readCaptureSettings() {
    using namespace ostrel::registry;
    CaptureSettings settings;
    settings.crashPath = crashPathSetting();
    HKEY key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kQualityReportKeyPath, KEY_READ, key) != ERROR_SUCCESS)
        return settings;
    if (auto mb = getDword(key, L"max_dump_mb"))
        settings.maxDumpBytes = std::uint64_t{*mb} << 20;
    if (auto count = getDword(key, L"max_reports_per_hour"))
        settings.maxReportsPerHour = *count;
    if (auto mb = getDword(key, L"min_free_mb"))
        settings.minFreeBytes = std::uint64_t{*mb} << 20;
    return settings;
}

}  // namespace ostrel::crash
