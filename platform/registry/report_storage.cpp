#include "platform/registry/report_storage.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/report_root.h"
#include "platform/registry/values.h"
#include "platform/system/environment.h"
#include "platform/text/utf.h"

namespace ostrel::registry {
namespace {

constexpr std::size_t kStampLength = 15;  // yyyymmdd-hhmmss

std::optional<std::time_t> parseStamp(const std::string& text) {
    tm t{};
    const char* end = strptime(text.c_str(), "%Y%m%d-%H%M%S", &t);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    return timegm(&t);
}

std::optional<std::string> homeFolder() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
        return std::nullopt;
    return std::string(pw.pw_dir);
}

// Characters that would let a name leave its folder (separators), break the line of a listing or
// a log (C0 and C1 controls, DEL, line and paragraph separators), or show as another name
// (bidirectional embeddings, overrides and isolates).
bool unsafeInName(wchar_t c) {
    return c == L'/' || c == L'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string crashPathSetting() {
    HKEY key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kQualityReportKeyPath, KEY_READ, key) == ERROR_SUCCESS) {
        if (auto path = getString(key, L"crash_path"); path && !path->empty())
            return ostrel::text::toUtf8(*path);
    }
    return kDefaultCrashPath;
}

std::optional<std::string> crashFolderPath(CrashAccount account, const std::string& crashPath) {
    if (account == CrashAccount::Service)
        return crashPath;
    const std::optional<std::string> state = ostrel::sys::pathOverride("XDG_STATE_HOME");
    if (state && state->front() == '/')
        return *state + "/ostrel/crash";
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    return *home + "/.local/state/ostrel/crash";
}

std::optional<std::string> crashFolderPath() {
    const bool service = &reportRoot() == &HKEY_LOCAL_MACHINE;
    return service ? crashFolderPath(CrashAccount::Service, crashPathSetting())
                   : crashFolderPath(CrashAccount::Ordinary, {});
}

std::string reportExecutableName(std::string_view name) {
    std::string out;
    for (wchar_t c : ostrel::text::fromUtf8(name)) {
        if (unsafeInName(c) || (out.empty() && c == L'.'))
            c = L'_';
        const std::string piece = ostrel::text::toUtf8(std::wstring_view(&c, 1));
        if (out.size() + piece.size() > kMaxReportExecutableBytes)
            break;
        out += piece;
    }
    return out.empty() ? "process" : out;
}

std::string reportName(const std::string& executable, std::time_t made, long pid) {
    tm utc{};
    gmtime_r(&made, &utc);
    char stamp[24];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return reportExecutableName(executable) + "-" + stamp + "-" + std::to_string(pid);
}

std::optional<ReportNameParts> parseReportName(const std::string& name) {
    const std::size_t pidStart = name.rfind('-') + 1;  // 0 when there is no '-'
    if (pidStart == 0 || pidStart == name.size() ||
        name.find_first_not_of("0123456789", pidStart) != std::string::npos ||
        pidStart < kStampLength + 3 || name[pidStart - kStampLength - 2] != '-')
        return std::nullopt;
    const std::size_t stampStart = pidStart - kStampLength - 1;
    const auto made = parseStamp(name.substr(stampStart, kStampLength));
    if (!made)
        return std::nullopt;
    ReportNameParts parts;
    parts.executable = name.substr(0, stampStart - 1);
    parts.made = *made;
    parts.pid = std::strtol(name.c_str() + pidStart, nullptr, 10);
    return parts;
}

}  // namespace ostrel::registry
