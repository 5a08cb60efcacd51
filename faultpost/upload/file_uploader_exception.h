#pragma once

#include <string>

namespace faultpost {

// Failure of the upload; the message is complete and ready to show inside the caller's text.
class FileUploaderException {
  public:
    explicit FileUploaderException(std::wstring text) : message_(std::move(text)) {}
    // The message is the text of one of the uploader's failure codes.
    explicit FileUploaderException(int code);

    std::wstring message() const { return message_; }

  private:
    std::wstring message_;
};

}  // namespace faultpost
