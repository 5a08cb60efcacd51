// Why bytes that arrived from another machine are not the format they claim to be. Readers of
// the product's formats raise this; the verification library adds what the operator needs.
#pragma once

#include <string>

#include "platform/system/error.h"
#include "platform/text/utf.h"

namespace ostrel::formats {

enum class FormatErrorCode {
    MalformedCatalog,    // "catalog.xml" is not the signed text the packager writes
    MalformedBase64,     // text that should be standard base64 is not
    MalformedModuleMap,  // the module map is not the documented XML
    ModuleMapTooLarge,   // the module map lists more modules or mappings than the bounds allow
    DigestFailed,        // the library cannot compute a file digest
    CannotStoreRecord,   // the report record cannot be written (the text says which step)
};

class FormatError : public CodedError<FormatErrorCode> {
  public:
    // `reason` is UTF-8 (bytes from the file that are not become U+FFFD).
    FormatError(FormatErrorCode code, const std::string& reason)
        : CodedError(code, text::fromUtf8(reason)) {}
};

}  // namespace ostrel::formats
