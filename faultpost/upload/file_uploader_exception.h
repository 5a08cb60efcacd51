#pragma once

#include <string>

#include "platform/system/error.h"

namespace faultpost {

// What kept the PACK file from the report server. The numbered codes are the uploader's
// historical codes, each with its fixed text; the others carry a text made where they happen.
enum class UploadError {
    MissingResponseValue = 0,
    InvalidResultCode = 2,
    FailedChallenge = 3,
    InvalidResponse = 4,
    CannotConnect = 6,
    CannotSendRequest = 7,
    CannotOpenConnection = 8,
    CallNotSetUp = 100,  // the client or the call could not be set up
    CallFailed = 101,    // transport, HTTP, response or fault: the client's description
    CannotReadPackage = 102,
    OutOfMemory = 103,
};

// Failure of the upload; the message is complete and ready to show inside the caller's text.
class FileUploaderException : public ostrel::CodedError<UploadError> {
  public:
    // The message is the fixed text of the code.
    explicit FileUploaderException(UploadError code);
    FileUploaderException(UploadError code, std::wstring text)
        : CodedError(code, std::move(text)) {}
};

}  // namespace faultpost
