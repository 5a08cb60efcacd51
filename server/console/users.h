// The console's users: names, roles and Argon2id password hashes kept in the report store.
//
// The whole API the console and the commands need:
//   Users users(store);
//   users.add("ann", UserRole::Admin, password);     // StoreError(Conflict) when taken
//   users.changePassword("ann", password);           // false: no such user; ends its sessions
//   users.remove("ann");                             // false: no such user; ends its sessions
//   users.verifyLogin("ann", typed) -> UserRecord    // nullopt: unknown user or wrong password
// A Password is the only holder of clear text: it wipes its bytes when it goes, and is read
// from the terminal (readPasswordTwice) or from a file's first line (readPasswordFile), never
// from the command line. Neither passwords nor hashes are ever logged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/error.h"
#include "server/store/report_store.h"

namespace ostrel::server::console {

// Long enough that guessing through the throttled login is hopeless, yet a passphrase fits.
inline constexpr std::size_t kMinPasswordLength = 12;
// Bounds the memory a password line may take and the work hashing it costs.
inline constexpr std::size_t kMaxPasswordLength = 1024;
// User names appear in logs and pages: letters, digits and . _ @ - only, at most this long.
inline constexpr std::size_t kMaxUserNameLength = 64;

enum class UserErrorCode { BadName, TooShort, TooLong, Mismatch, NoTerminal, Read, Crypto };
using UserError = CodedError<UserErrorCode>;

// Clear-text password bytes in one buffer that never moves (so no stray copies are left behind
// by growth) and is wiped with sodium_memzero when the object goes.
class Password {
  public:
    Password();
    explicit Password(std::string_view text);  // for tests and the console's login form
    ~Password();
    Password(Password&& other) noexcept;
    Password& operator=(Password&&) = delete;
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;

    // False when the buffer is full (the password is longer than kMaxPasswordLength).
    bool append(char c);
    std::string_view view() const { return {bytes_.data(), size_}; }
    std::size_t size() const { return size_; }

  private:
    std::vector<char> bytes_;
    std::size_t size_ = 0;
};

// Throws UserError(BadName) unless `name` is a valid user name.
void checkUserName(const std::string& name);
// Throws UserError(TooShort / TooLong) unless the password can be set.
void checkNewPassword(const Password& password);

// An Argon2id string (crypto_pwhash_str form) for `password`.
std::string hashPassword(const Password& password);
// True when `password` matches `hash`; false for a wrong one or a malformed hash.
bool verifyPassword(const std::string& hash, std::string_view password);

class Users {
  public:
    explicit Users(ReportStore& store) : store_(store) {}

    void add(const std::string& name, UserRole role, const Password& password);
    bool changePassword(const std::string& name, const Password& password);
    bool remove(const std::string& name);
    // The user when the password matches. An unknown name costs the same hashing work as a
    // known one, so that timing does not tell which names exist.
    std::optional<UserRecord> verifyLogin(const std::string& name, std::string_view password);

  private:
    ReportStore& store_;
};

// Asks twice on the controlling terminal with echo off; throws Mismatch when the two differ
// and NoTerminal when there is none.
Password readPasswordTwice();
// The first line of `path` ("-": standard input), without its line end.
Password readPasswordFile(const std::string& path);

}  // namespace ostrel::server::console
