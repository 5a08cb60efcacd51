#include "faultpost/upload/file_uploader_exception.h"

namespace faultpost {

namespace {

const wchar_t* codeText(int code) {
    switch (code) {
        case 0:
            return L"Missing required response value";
        case 2:
            return L"Server reports an invalid result code";
        case 3:
            return L"Server fails required challenge";
        case 4:
            return L"Server reports an invalid response";
        case 6:
            return L"Can't connect to quality report server";
        case 7:
            return L"Can't send internet request";
        case 8:
            return L"Can't open connection to quality report server";
        default:
            return L"Unknown FileUploader exception";
    }
}

}  // namespace

FileUploaderException::FileUploaderException(int code) : message_(codeText(code)) {}

}  // namespace faultpost
