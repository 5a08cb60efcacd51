/*
 * Builds the crash handler's capture settings from the struct defaults, a test pause taken from
 * the environment, and the crash path. It then overrides the dump size limit, the hourly report
 * limit and the free-space floor with DWORD values from the QualityReport key, and returns the
 * defaults when that key cannot be opened.
 */
#include "crash/handler/settings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/registry/registry.h"
#include "formats/report_record.h"
#include "platform/registry/values.h"

namespace ostrel::crash {

namespace {

constexpr std::chrono::milliseconds kLongestTestDelay{10 * 60 * 1000};

std::chrono::milliseconds testDelay() {
    const char* text = secure_getenv("OSTREL_CRASH_TEST_DELAY_MS");
    if (text == nullptr || *text == '\0')
        return {};
    char* end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    // Trailing text such as "250ms" rejects the whole value, so there is no pause.
    if (*end != '\0')
        return {};
    // The pause is capped at ten minutes, so 900000 becomes 600000.
    return std::min(std::chrono::milliseconds(ms), kLongestTestDelay);
}

}  // namespace

CaptureSettings readCaptureSettings() {
    using namespace ostrel::registry;
    using namespace ostrel::formats;
    CaptureSettings settings;
    settings.testDelay = testDelay();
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
