// The one base of the project's exceptions. Every failure a user may see carries its finished
// text (message(), shown unchanged) and a code of its subsystem's scoped enum, so that callers
// can tell failures apart without comparing texts.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

class Error : public std::runtime_error {
  public:
    // what() holds the UTF-8 form of the message, for logs and std::exception handlers.
    explicit Error(std::wstring message);
    const std::wstring& message() const noexcept { return message_; }

  private:
    std::wstring message_;
};

// An Error with the code of one subsystem.
template <typename Code>
class CodedError : public Error {
  public:
    CodedError(Code code, std::wstring message) : Error(std::move(message)), code_(code) {}
    Code code() const noexcept { return code_; }

  private:
    Code code_;
};

}  // namespace ostrel
