/*
 * Reads and writes one report's registry record. open() obtains the key once, load() reads its
 * status and file list, and commitStatus() writes a decision back after checking the stored one
 * again. Configuration values and key file names are read on demand, and every failure surfaces as
 * a ReportException carrying its user-facing text.
 */
#include "faultpost/report/report.h"

#include "faultpost/config/configuration_key.h"
#include "platform/registry/report_root.h"
#include "faultpost/report/report_exception.h"
#include "formats/report_record.h"
#include "platform/text/byte_order.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace reg = ostrel::registry;

Report::Report(std::wstring name) : productKeyPath_(ostrel::formats::kProductKeyPath), name_(std::move(name)) {}

Report::~Report() = default;

std::wstring Report::keyPath() const {
    return std::wstring(ostrel::formats::kReportHistoryKeyPath) + L"\\" + name_;
}

bool Report::open() {
    // An already open key is reused, so open() may be called repeatedly.
    if (key_)
        return true;
    return reg::RegOpenKeyEx(ostrel::registry::reportRoot(), keyPath(),
                             reg::KEY_READ | reg::KEY_WRITE, key_) == reg::ERROR_SUCCESS;
}

void Report::load() {
    // There is no report key of this name, so nothing is read.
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
    const auto stored = ostrel::formats::readReportStatus(key_);
    if (!stored)
        return std::nullopt;
    // A malformed stored value counts as Invalid, not as missing.
    if (stored->malformed)
        return ReportStatus::Invalid;
    // Only 0 to 2 map onto the enumeration; a stored 7, for instance, reads as Invalid.
    return stored->value <= 2 ? static_cast<ReportStatus>(stored->value) : ReportStatus::Invalid;
}

void Report::readFiles() {
    // Without an open key there is no list to read, and this is reported like a missing subkey.
    auto files = key_ ? ostrel::formats::readRecordedFiles(key_) : std::nullopt;
    if (!files) {
        throw ReportException(ReportError::MissingRegistryKey,
                              L"ERROR(missing registry key) missing report \"Files\" subkey, "
                              L"contact customer support.");
    }
    // The list is cleared first, so a second load replaces it instead of appending to it.
    files_.clear();
    for (auto& [path, digest] : *files)
        files_.emplace_back(std::move(path), std::move(digest));
}

void Report::commitStatus() {
    const auto value = static_cast<reg::DWORD>(status_);
    // The DWORD is stored as four little-endian bytes.
    const auto raw = ostrel::text::le32Bytes(value);
    // A status that cannot be read (the key went away) is left to the write to report.
    if (const auto stored = key_ ? storedStatus() : std::nullopt;
        stored && *stored != ReportStatus::Pending) {
        // Any readable status other than Pending, Invalid included, refuses the write.
        throw ReportException(ReportError::NotPending, kNotPendingText);
    }
    // With no key the write is not tried, and the same commit failure is raised.
    if (!key_ || reg::RegSetValueEx(key_, ostrel::formats::kStatusValueName, reg::REG_DWORD,
                                    raw.data(), raw.size()) != reg::ERROR_SUCCESS) {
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

// The value is read on every call, so a change to the configuration is seen without reloading.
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
    // Any KeyFile other than ProductPrivate selects the server's public key value.
    const std::wstring value =
        which == KeyFile::ProductPrivate ? L"product_private_key" : L"qualityreport_public_key";
    if (auto text = readText(key, value))
        return *text;
    throw ReportException(ReportError::MissingRegistryValue,
                          L"ERROR(missing registry value) missing \"" + value +
                              L"\" subkey, contact customer support.");
}

}  // namespace faultpost
