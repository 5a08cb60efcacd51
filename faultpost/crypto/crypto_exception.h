#pragma once

#include <string>

namespace faultpost {

// Failure of a cryptographic provider; the code selects the message.
class CryptoException {
public:
    explicit CryptoException(int code) : code_(code) {}
    int code() const { return code_; }
    std::wstring message() const;

private:
    int code_;
};

}  // namespace faultpost
