/*
 * Names reports, finds the folders their files go in, and stores or reads their records in the
 * registry. reportName builds "<executable>-<UTC stamp>-<pid>" from the name reportExecutableName
 * makes. parseReportName splits such a name from the right, so a '-' inside the executable part
 * does no harm; isReportFolderName adds the path checks. crashFolderPath picks the folder by
 * account kind and effective user. writeReportRecord creates the report key and its Files subkey
 * inside one WriteBatch, and readReportStatus and readRecordedFiles read an open key back, marking
 * or skipping odd values instead of failing.
 */
#include "formats/report_record.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "formats/format_error.h"
#include "platform/registry/account_folders.h"
#include "platform/registry/registry.h"
#include "platform/registry/report_root.h"
#include "platform/registry/values.h"
#include "platform/system/environment.h"
#include "platform/text/byte_order.h"
#include "platform/text/utf.h"

namespace ostrel::formats {

using namespace ostrel::registry;

namespace {

constexpr std::size_t kStampLength = 15;  // yyyymmdd-hhmmss

std::optional<std::time_t> parseStamp(const std::string& text) {
    tm t{};
    // The whole text must be consumed; timegm reads the fields as UTC, matching gmtime_r in
    // reportName.
    const char* end = strptime(text.c_str(), "%Y%m%d-%H%M%S", &t);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    return timegm(&t);
}

// Characters that would let a name leave its folder (separators), break the line of a listing or
// a log (C0 and C1 controls, DEL, line and paragraph separators), or show as another name
// (bidirectional embeddings, overrides and isolates).
bool unsafeInName(wchar_t c) {
    // c < 0x20 covers C0 controls; 0x7F..0x9F covers DEL and C1; 0x2028..0x202E covers line and
    // paragraph separators plus bidirectional embeddings and overrides; 0x2066..0x2069 covers
    // isolates.
    return c == L'/' || c == L'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string crashPathSetting() {
    HKEY key;
    // A missing key, a missing value and an empty string all fall back to kDefaultCrashPath.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kQualityReportKeyPath, KEY_READ, key) == ERROR_SUCCESS) {
        if (auto path = getString(key, L"crash_path"); path && !path->empty())
            return ostrel::text::toUtf8(*path);
    }
    return kDefaultCrashPath;
}

std::optional<std::string> crashFolderPath(CrashAccount account, const std::string& crashPath) {
    // Only root uses the machine setting; other service accounts use their own folder, and
    // crashPath is ignored for them.
    if (account == CrashAccount::Service && ::geteuid() == 0)
        return crashPath;
    if (account == CrashAccount::Service) {
        const auto own = ownAccountFolder();
        return own ? std::optional(*own + "/" + kAccountCrashFolderName) : std::nullopt;
    }
    const std::optional<std::string> state = ostrel::sys::pathOverride("XDG_STATE_HOME");
    // Used only when absolute; a relative value falls back to the home folder.
    if (state && state->front() == '/')
        return *state + "/ostrel/crash";
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    return *home + "/.local/state/ostrel/crash";
}

std::optional<std::string> crashFolderPath() {
    if (::geteuid() == 0)
        return crashFolderPath(CrashAccount::Service, crashPathSetting());
    // The crash path is passed empty because only the root branch reads it.
    return runsAsOwnFolderAccount() ? crashFolderPath(CrashAccount::Service, {})
                                    : crashFolderPath(CrashAccount::Ordinary, {});
}

std::string reportExecutableName(std::string_view name) {
    std::string out;
    for (wchar_t c : ostrel::text::fromUtf8(name)) {
        // A '.' is replaced only while out is empty: "../x" becomes "_._x" (leading dot, then a
        // kept dot, then '/' replaced).
        if (unsafeInName(c) || (out.empty() && c == L'.'))
            c = L'_';
        const std::string piece = ostrel::text::toUtf8(std::wstring_view(&c, 1));
        // Stops at the first character that would pass the byte limit, so a multi-byte character
        // is never split.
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
    // For "x-yyyymmdd-hhmmss-7" (digits in place of the letters), pidStart is 18, the smallest
    // allowed, and name[1] must be '-'. That demands a non-empty executable part and a pid made
    // only of digits.
    if (pidStart == 0 || pidStart == name.size() ||
        name.find_first_not_of("0123456789", pidStart) != std::string::npos ||
        pidStart < kStampLength + 3 || name[pidStart - kStampLength - 2] != '-')
        return std::nullopt;
    // In that example stampStart is 2, so the executable part is substr(0, 1), "x".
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

bool isReportFolderName(const std::string& name) {
    // The string_view has length 2 so the NUL is searched for too; a bare "/\0" literal would end
    // at the NUL.
    return name.find_first_of(std::string_view("/\0", 2)) == std::string::npos &&
           parseReportName(name).has_value();
}

namespace {

void check(LSTATUS status, const std::string& what) {
    if (status != ERROR_SUCCESS)
        throw FormatError(FormatErrorCode::CannotStoreRecord, what + ": " + statusText(status));
}

}  // namespace

void writeReportRecord(const ReportRecord& record) {
    const HKEY& root = reportRoot();
    WriteBatch batch;
    check(batch.include(root), std::string("cannot open ") + reportRootName());
    const std::wstring keyPath =
        std::wstring(kReportHistoryKeyPath) + L"\\" + ostrel::text::fromUtf8(record.name);
    HKEY report;
    bool created = false;
    // created tells whether the key is new; an existing name is refused so a second capture never
    // adds to an older record.
    check(RegCreateKeyEx(root, keyPath, KEY_ALL_ACCESS, report, &created),
          "cannot create the report key " + record.name);
    if (!created) {
        throw FormatError(FormatErrorCode::CannotStoreRecord,
                          "the report key " + record.name + " exists already");
    }
    HKEY list;
    check(RegCreateKeyEx(report, kFilesKeyName, KEY_ALL_ACCESS, list),
          "cannot create its Files key");
    // One REG_SZ per file: the value name is the path, the data is the digest.
    for (const RecordedFile& file : record.files)
        check(setString(list, ostrel::text::fromUtf8(file.path), ostrel::text::fromUtf8(file.sha1)),
              "cannot list " + file.path);
    check(setDword(report, kStatusValueName, record.status), "cannot set its status");
    // Commit is the last step, and every earlier failure throws before it.
    check(batch.commit(), "cannot store the report " + record.name);
}

std::optional<StoredStatus> readReportStatus(const HKEY& reportKey) {
    DWORD type = REG_NONE;
    std::uint8_t raw[4] = {};
    DWORD size = sizeof raw;
    const LSTATUS read = RegQueryValueEx(reportKey, kStatusValueName, &type, raw, &size);
    // ERROR_MORE_DATA means a value exists but is longer than 4 bytes, so it is reported as
    // malformed, not missing.
    if (read != ERROR_SUCCESS && read != ERROR_MORE_DATA)
        return std::nullopt;
    if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof raw)
        return StoredStatus{0, true};
    // Read little-endian, the layout a REG_DWORD is stored in.
    return StoredStatus{ostrel::text::readLe32(raw), false};
}

std::optional<std::vector<std::pair<std::wstring, std::wstring>>> readRecordedFiles(
    const HKEY& reportKey) {
    // The buffers the list is enumerated with: a longer name or digest ends the list.
    constexpr DWORD kFileNameChars = 261;
    // 82 bytes hold 41 UTF-16 units, a 40-character digest plus terminator, just as 261 name
    // characters hold 260 plus terminator.
    constexpr DWORD kDigestBytes = 82;
    HKEY filesKey;
    if (RegOpenKeyEx(reportKey, kFilesKeyName, KEY_READ, filesKey) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<std::pair<std::wstring, std::wstring>> files;
    for (DWORD index = 0;; ++index) {
        wchar_t fileName[kFileNameChars];
        DWORD nameChars = kFileNameChars;
        DWORD type = REG_NONE;
        std::uint8_t digest[kDigestBytes];
        DWORD digestSize = kDigestBytes;
        // Any failure, including the end of the values or one too large for these buffers, ends
        // the loop.
        if (RegEnumValue(filesKey, index, fileName, &nameChars, &type, digest, &digestSize) !=
            ERROR_SUCCESS)
            break;
        // Values of other types are skipped without ending the list.
        if (type != REG_SZ)
            continue;
        files.emplace_back(std::wstring(fileName, nameChars),
                           ostrel::text::fromUtf16LeBytes(digest, digestSize));
    }
    return files;
}

}  // namespace ostrel::formats
