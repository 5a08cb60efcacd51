#include "faultpost/report/report.h"

#include "faultpost/config/configuration_key.h"
#include "platform/registry/report_root.h"
#include "faultpost/report/report_exception.h"
#include "platform/text/byte_order.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace reg = ostrel::registry;

namespace {
// The buffers the file list is enumerated with: a longer name or digest ends the list.
constexpr reg::DWORD kFileNameChars = 261;
constexpr reg::DWORD kDigestBytes = 82;
}  // namespace

Report::Report(std::wstring name) : productKeyPath_(ostrel::registry::kProductKeyPath), name_(std::move(name)) {}

Report::~Report() = default;

std::wstring Report::keyPath() const {
    return productKeyPath_ + L"\\QualityReport\\History\\" + name_;
}

bool Report::open() {
    if (key_)
        return true;
    return reg::RegOpenKeyEx(ostrel::registry::reportRoot(), keyPath(),
                             reg::KEY_READ | reg::KEY_WRITE, key_) == reg::ERROR_SUCCESS;
}

void Report::load() {
    if (!open()) {
        throw ReportException(
            ReportError::InvalidReportName,
            L"ERROR(invalid report name) report don't exists, contact customer support.");
    }
    readStatus();
    readFiles();
}

void Report::readStatus() {
    status_ = storedStatus().value_or(ReportStatus::Invalid);
}

std::optional<ReportStatus> Report::storedStatus() const {
    reg::DWORD type = reg::REG_NONE;
    std::uint8_t raw[4] = {};
    reg::DWORD size = sizeof raw;
    const reg::LSTATUS read = reg::RegQueryValueEx(key_, L"status", &type, raw, &size);
    if (read != reg::ERROR_SUCCESS && read != reg::ERROR_MORE_DATA)
        return std::nullopt;
    if (read != reg::ERROR_SUCCESS || type != reg::REG_DWORD || size != sizeof raw)
        return ReportStatus::Invalid;
    const reg::DWORD value = ostrel::text::readLe32(raw);
    return value <= 2 ? static_cast<ReportStatus>(value) : ReportStatus::Invalid;
}

void Report::readFiles() {
    reg::HKEY filesKey;
    if (reg::RegOpenKeyEx(ostrel::registry::reportRoot(), keyPath() + L"\\Files",
                          reg::KEY_READ, filesKey) != reg::ERROR_SUCCESS) {
        throw ReportException(ReportError::MissingRegistryKey,
                              L"ERROR(missing registry key) missing report \"Files\" subkey, "
                              L"contact customer support.");
    }
    files_.clear();
    for (reg::DWORD index = 0;; ++index) {
        wchar_t fileName[kFileNameChars];
        reg::DWORD nameChars = kFileNameChars;
        reg::DWORD type = reg::REG_NONE;
        std::uint8_t digest[kDigestBytes];
        reg::DWORD digestSize = kDigestBytes;
        if (reg::RegEnumValue(filesKey, index, fileName, &nameChars, &type, digest, &digestSize) !=
            reg::ERROR_SUCCESS) {
            break;
        }
        if (type != reg::REG_SZ)
            continue;
        files_.emplace_back(std::wstring(fileName, nameChars),
                            ostrel::text::fromUtf16LeBytes(digest, digestSize));
    }
}

void Report::commitStatus() {
    const auto value = static_cast<reg::DWORD>(status_);
    const auto raw = ostrel::text::le32Bytes(value);
    // A status that cannot be read (the key went away) is left to the write to report.
    if (const auto stored = key_ ? storedStatus() : std::nullopt;
        stored && *stored != ReportStatus::Pending) {
        throw ReportException(ReportError::NotPending, kNotPendingText);
    }
    if (!key_ || reg::RegSetValueEx(key_, L"status", reg::REG_DWORD, raw.data(), raw.size()) !=
                     reg::ERROR_SUCCESS) {
        throw ReportException(
            ReportError::CommitStatus,
            L"ERROR(commit status) can't commit status, contact customer support.");
    }
}

namespace {
// "server" and "path" name their value in the text: missing "QualityReport\<value>" subkey.
std::wstring requiredText(const wchar_t* value) {
    if (auto text = configurationText(value))
        return *text;
    throw ReportException(ReportError::MissingRegistryValue,
                          L"ERROR(missing registry value) missing \"QualityReport\\" +
                              std::wstring(value) + L"\" subkey, contact customer support.");
}
}  // namespace

std::wstring Report::server() const {
    return requiredText(L"server");
}

std::wstring Report::defaultOutputFolder() const {
    return requiredText(L"path");
}

std::wstring Report::keyFile(KeyFile which) const {
    const reg::HKEY key = openConfiguration();
    if (!key) {
        throw ReportException(
            ReportError::MissingRegistryKey,
            L"ERROR(missing registry key) missing \"QualityReport\" key, contact customer "
            L"support.");
    }
    const std::wstring value =
        which == KeyFile::ProductPrivate ? L"product_private_key" : L"qualityreport_public_key";
    if (auto text = readText(key, value))
        return *text;
    throw ReportException(ReportError::MissingRegistryValue,
                          L"ERROR(missing registry value) missing \"" + value +
                              L"\" subkey, contact customer support.");
}

}  // namespace faultpost
