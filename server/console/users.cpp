/*
 * Holds clear-text passwords in fixed buffers and hashes them with libsodium's Argon2id. Users
 * validates names and passwords, then adds, changes or removes records in ReportStore and checks
 * logins against the stored hashes. Passwords are read one byte at a time into a Password, either
 * from the controlling terminal with echo off or from the first line of a file or standard input.
 * Every hashing and verifying call first goes through startSodium.
 */
#include "users.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/text/utf.h"

namespace ostrel::server::console {
namespace {

// libsodium's "interactive" Argon2id cost: 2 passes over 64 MiB, about 0.1 s here. A login
// verifies on the same machine that processes reports, so each costs little CPU, while 64 MiB
// per guess keeps offline guessing on GPUs expensive. The hash string records its own cost, so
// raising these later still verifies older hashes.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

[[noreturn]] void fail(UserErrorCode code, const std::string& text) {
    throw UserError(code, text::fromUtf8(text));
}

void startSodium() {
    if (sodium_init() < 0)
        fail(UserErrorCode::Crypto, "libsodium cannot start");
}

// A hash of a password nobody has, verified against for unknown users so that they cost the
// same time as known ones. Made once, with the same cost as real hashes.
const std::string& dummyHash() {
    // call_once builds the costly dummy hash exactly once, even when several logins arrive
    // together; the first caller pays for it.
    static std::once_flag once;
    static std::string hash;
    std::call_once(once, [] { hash = hashPassword(Password("not a password of anyone")); });
    return hash;
}

// The terminal's echo switched off for as long as this lives.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0)
            fail(UserErrorCode::NoTerminal, "no terminal to read the password from "
                                            "(give --password-file FILE, - for standard input)");
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after the hidden password.
        // TCSAFLUSH drops any input typed before the switch.
        quiet.c_lflag |= ECHONL;
        if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0)
            fail(UserErrorCode::NoTerminal, std::string("cannot switch echo off: ") +
                                                std::strerror(errno));
    }
    // Runs on every exit from the scope, including when a prompt or check throws, so the terminal
    // always gets its echo back.
    ~EchoOff() { tcsetattr(fd_, TCSAFLUSH, &saved_); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
};

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        // Descriptors 0 to 2 are left open, so wrapping a standard stream never closes it.
        if (fd_ > STDERR_FILENO)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads up to the line end byte by byte, so nothing past it is taken from a shared input and
// no buffer but the password's own holds its bytes.
Password readLine(int fd, const std::string& from) {
    Password password;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        // An interrupted read is retried. End of input ends the line like a newline, so a file
        // without a final newline still yields its text.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(UserErrorCode::Read, from + ": " + std::strerror(errno));
        if (got == 0 || c == '\n')
            break;
        // Up to kMaxPasswordLength bytes before the line end are kept; one byte more throws
        // TooLong.
        if (!password.append(c))
            fail(UserErrorCode::TooLong, "the password is longer than " +
                                             std::to_string(kMaxPasswordLength) + " bytes");
    }
    // Copies all but a trailing '\r' into a second Password, so "secret\r\n" yields "secret". The
    // first buffer is wiped when it goes out of scope.
    Password line;  // without a Windows line end
    const auto text = password.view();
    for (std::size_t i = 0; i < text.size() - (text.ends_with('\r') ? 1 : 0); ++i)
        line.append(text[i]);
    return line;
}

Password prompt(int fd, const char* question) {
    if (::write(fd, question, std::strlen(question)) < 0)
        fail(UserErrorCode::NoTerminal, std::string("cannot write to the terminal: ") +
                                            std::strerror(errno));
    return readLine(fd, "the terminal");
}

bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '@' || c == '-';
}

}  // namespace

// The buffer is allocated at full size up front and never resized, so append never reallocates;
// size_ marks how much of it is used.
Password::Password() : bytes_(kMaxPasswordLength) {}

Password::Password(std::string_view text) : Password() {
    for (const char c : text) {
        if (!append(c))
            fail(UserErrorCode::TooLong, "the password is too long");
    }
}

Password::~Password() {
    // A moved-from Password holds an empty vector and has nothing to wipe. Otherwise the whole
    // buffer is wiped, not just its first size_ bytes.
    if (!bytes_.empty())
        sodium_memzero(bytes_.data(), bytes_.size());
}

Password::Password(Password&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_) {
    // Resetting size_ keeps the moved-from object's view empty and consistent with its empty
    // buffer.
    other.size_ = 0;
}

bool Password::append(char c) {
    if (size_ >= bytes_.size())
        return false;
    bytes_[size_++] = c;
    return true;
}

void checkUserName(const std::string& name) {
    const bool valid = !name.empty() && name.size() <= kMaxUserNameLength &&
                       std::all_of(name.begin(), name.end(), nameCharacter);
    if (!valid)
        fail(UserErrorCode::BadName, "a user name is 1 to " + std::to_string(kMaxUserNameLength) +
                                         " letters, digits, '.', '_', '@' or '-'");
}

void checkNewPassword(const Password& password) {
    if (password.size() < kMinPasswordLength)
        fail(UserErrorCode::TooShort, "a password has at least " +
                                          std::to_string(kMinPasswordLength) + " characters");
    if (password.size() > kMaxPasswordLength)
        fail(UserErrorCode::TooLong, "a password has at most " +
                                         std::to_string(kMaxPasswordLength) + " characters");
}

std::string hashPassword(const Password& password) {
    startSodium();
    char hash[crypto_pwhash_STRBYTES] = {};
    const auto text = password.view();
    // The result is a NUL-terminated string holding the algorithm, the cost and the salt. A
    // non-zero return is reported as running out of memory.
    if (crypto_pwhash_str_alg(hash, text.data(), text.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        fail(UserErrorCode::Crypto, "out of memory hashing a password");
    return hash;
}

bool verifyPassword(const std::string& hash, std::string_view password) {
    startSodium();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void Users::add(const std::string& name, UserRole role, const Password& password) {
    checkUserName(name);
    checkNewPassword(password);
    store_.addUser({name, role, hashPassword(password)});
}

bool Users::changePassword(const std::string& name, const Password& password) {
    checkNewPassword(password);
    return store_.setPassword(name, hashPassword(password));
}

bool Users::remove(const std::string& name) { return store_.removeUser(name); }

std::optional<UserRecord> Users::verifyLogin(const std::string& name, std::string_view password) {
    const auto user = store_.findUser(name);
    // An unknown name and a wrong password both end in nullopt, so a caller cannot tell the two
    // apart.
    const bool matches = verifyPassword(user ? user->passwordHash : dummyHash(), password);
    if (!user || !matches)
        return std::nullopt;
    return user;
}

Password readPasswordTwice() {
    // Opening /dev/tty reaches the controlling terminal even when standard input is redirected;
    // O_NOCTTY keeps the open from making it the controlling terminal.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        fail(UserErrorCode::NoTerminal, "no terminal to read the password from "
                                        "(give --password-file FILE, - for standard input)");
    const Fd terminal(tty);
    // The Fd is declared before EchoOff, so the echo is restored before the descriptor is closed.
    const EchoOff quiet(terminal.get());
    Password first = prompt(terminal.get(), "Password: ");
    // The first entry is checked before the second prompt, so a password that is too short fails
    // without asking again.
    checkNewPassword(first);
    const Password again = prompt(terminal.get(), "Password again: ");
    if (first.view() != again.view())
        fail(UserErrorCode::Mismatch, "the two passwords differ");
    return first;
}

Password readPasswordFile(const std::string& path) {
    // "-" reads standard input directly, without an Fd, so it stays open.
    if (path == "-")
        return readLine(STDIN_FILENO, "standard input");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(UserErrorCode::Read, path + ": " + std::strerror(errno));
    const Fd file(fd);
    return readLine(file.get(), path);
}

}  // namespace ostrel::server::console
