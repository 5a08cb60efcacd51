// The process's one connection to the profile database, and the wrappers that turn a failing
// status into a transaction_exception (19 when opening fails, 8 for every other operation).
#pragma once

#include <cstdint>
#include <string>

#include "admin_protocol/admin_protocol.h"
#include "platform/system/error.h"

namespace homepane {

// The codes are the console's numbers, kept as plain numbers in `code`.
constexpr std::int32_t kOpenFailed = 19;
constexpr std::int32_t kOperationFailed = 8;

class transaction_exception : public ostrel::Error {
  public:
    explicit transaction_exception(std::int32_t c)
        : ostrel::Error(L"profile database transaction failed"), code(c) {}

    std::int32_t code;
    std::wstring text;  // always empty here
};

class ProfileDatabase {
  public:
    static ProfileDatabase& Instance();

    // Connects on the first call of the process only; a failure throws 19 once and is not
    // retried: later operations then fail with 8.
    void Open();
    bool WasOpened() const { return protocol_ != nullptr; }

    bool IsActive();
    std::uint32_t GetFlags(const std::wstring& key);
    bool HasValue(const std::wstring& key, const ProfileProperty& property);
    ProfileValue GetValue(const std::wstring& key, const ProfileProperty& property);
    void SetValue(const std::wstring& key, const ProfileValue& value);

    // Module unload: releaseProtocol() once when getProtocol() was called.
    void Release();
    ~ProfileDatabase() { Release(); }

  private:
    ProfileDatabase() = default;
    admin_protocol& Protocol();

    admin_protocol* protocol_ = nullptr;
};

}  // namespace homepane
