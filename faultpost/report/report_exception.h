#pragma once

#include <string>
#include <utility>

namespace faultpost {

// A report failure with its finished message text, shown unchanged to the user.
class ReportException {
  public:
    explicit ReportException(std::wstring message) : message_(std::move(message)) {}
    const std::wstring& message() const { return message_; }

  private:
    std::wstring message_;
};

}  // namespace faultpost
