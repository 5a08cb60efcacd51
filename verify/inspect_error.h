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

// What a failed inspection says about the package, for callers that file it: a report server keeps
// a package that is not authentic for inspection, and may read one again that stopped at a bound or
// at a fault on its own side once that is mended.
enum class InspectVerdict {
    NotAuthentic,  // not a PACK file, wrong key, tampered, bad signature, catalog disagrees
    Bound,         // beyond a reader bound (or shaped like a zip bomb): neither proved nor refuted
    Local,         // this side failed: a key, the pass phrase, a scratch or output file, the cipher
};

constexpr InspectVerdict verdictOf(InspectErrorCode code) {
    switch (code) {
        case InspectErrorCode::WrongKey:
        case InspectErrorCode::MalformedPack:
        case InspectErrorCode::MalformedCatalog:
        case InspectErrorCode::Tampered:
            return InspectVerdict::NotAuthentic;
        case InspectErrorCode::ZipRefused:
            return InspectVerdict::Bound;
        case InspectErrorCode::CannotRead:
        case InspectErrorCode::BadOption:
        case InspectErrorCode::CipherUnavailable:
        case InspectErrorCode::CannotExtract:
            break;
    }
    return InspectVerdict::Local;
}

class InspectError : public CodedError<InspectErrorCode> {
  public:
    // `reason` is UTF-8 (bytes from the package that are not become U+FFFD).
    InspectError(InspectErrorCode code, const std::string& reason)
        : CodedError(code, text::fromUtf8(reason)) {}
};

}  // namespace ostrel::verify
