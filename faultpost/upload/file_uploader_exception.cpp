/*
 * Supplies the fixed messages of the uploader's numbered error codes, used by the one-argument
 * FileUploaderException constructor.
 */
#include "faultpost/upload/file_uploader_exception.h"

namespace faultpost {

namespace {

const wchar_t* codeText(UploadError code) {
    switch (code) {
        case UploadError::MissingResponseValue:
            return L"Missing required response value";
        case UploadError::InvalidResultCode:
            return L"Server reports an invalid result code";
        case UploadError::FailedChallenge:
            return L"Server fails required challenge";
        case UploadError::InvalidResponse:
            return L"Server reports an invalid response";
        case UploadError::CannotConnect:
            return L"Can't connect to quality report server";
        case UploadError::CannotSendRequest:
            return L"Can't send internet request";
        case UploadError::CannotOpenConnection:
            return L"Can't open connection to quality report server";
        // Codes from 100 up (CallNotSetUp, CallFailed, CannotReadPackage, OutOfMemory) have no
        // fixed text, so raising one of them without a text gives this generic message.
        default:
            return L"Unknown FileUploader exception";
    }
}

}  // namespace

FileUploaderException::FileUploaderException(UploadError code) : CodedError(code, codeText(code)) {}

}  // namespace faultpost
