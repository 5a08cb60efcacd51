#pragma once

#include <string>

#include "platform/system/error.h"

namespace faultpost {

// What failed while a report was read, packaged, uploaded or recorded.
enum class ReportError {
    InvalidReportName,     // no report key of that name
    MissingRegistryKey,    // the "Files" subkey or the configuration key
    MissingRegistryValue,  // a configuration value the step needs
    CommitStatus,          // the status could not be written
    CannotOpenFile,        // a collected file could not be read
    ModifiedFile,          // a collected file no longer has its recorded digest
    CannotCreatePack,      // the PACK file could not be written
    CannotOpenZip,         // the zip package could not be read back
    Cryptography,          // a provider failed while signing or encrypting
    Upload,                // the PACK file did not reach the report server
};

// A report failure with its finished message text, shown unchanged to the user.
class ReportException : public ostrel::CodedError<ReportError> {
  public:
    ReportException(ReportError code, std::wstring message)
        : CodedError(code, std::move(message)) {}
};

}  // namespace faultpost
