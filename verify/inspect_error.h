// Why a PACK file does not verify: one line for the operator, and a code for callers (the report
// server, tests) that act on the kind of failure.
#pragma once

#include <string>

#include "platform/system/error.h"
#include "platform/text/utf.h"

namespace ostrel::verify {

enum class InspectErrorCode {
    CannotRead,         // a key, pass phrase file or the PACK file cannot be read
    BadOption,          // an option's value cannot be used (the IV, the extraction folder)
    WrongKey,           // the server key does not open the symmetric secret
    CipherUnavailable,  // OpenSSL cannot run the payload cipher here
    MalformedPack,      // the PACK header or the zip package is not in its documented form
    ZipRefused,         // the package breaks a bound: size, ratio or overlapping entries
    MalformedCatalog,   // "catalog.xml" is not the signed text the packager writes
    Tampered,           // the signature, a digest or a CRC does not match
    CannotExtract,      // an entry cannot be written into the extraction folder
};

class InspectError : public CodedError<InspectErrorCode> {
  public:
    // `reason` is UTF-8 (bytes from the package that are not become U+FFFD).
    InspectError(InspectErrorCode code, const std::string& reason)
        : CodedError(code, text::fromUtf8(reason)) {}
};

}  // namespace ostrel::verify
