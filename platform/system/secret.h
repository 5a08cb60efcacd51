// Owners of secrets (pass phrases, key bytes) that wipe their buffer when the secret is cleared,
// replaced, moved away or destroyed: a process dump of a crashed program must not carry them.
// Neither type grows in place, so no reallocation leaves an unwiped copy behind.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel::sys {

// Overwrites `length` bytes with zeros in a way the compiler may not drop as a dead store.
void wipe(void* bytes, std::size_t length) noexcept;
// Wipes the whole buffer of `text` (its capacity, not only its size) and empties it.
void wipe(std::string& text) noexcept;
void wipe(std::wstring& text) noexcept;

class SecretString {
  public:
    SecretString() = default;
    // Takes over `text`; what the move leaves in `text` (a short string's inline buffer) is
    // wiped.
    explicit SecretString(std::string&& text) noexcept;
    explicit SecretString(const char* text) : text_(text) {}
    ~SecretString() { clear(); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString(SecretString&& other) noexcept : SecretString(std::move(other.text_)) {}
    SecretString& operator=(SecretString&& other) noexcept;

    const std::string& str() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    std::size_t size() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }
    void clear() noexcept { wipe(text_); }

  private:
    std::string text_;
};

class SecretBytes {
  public:
    SecretBytes() = default;
    SecretBytes(const void* bytes, std::size_t length);
    ~SecretBytes() { clear(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    // A vector's move hands its buffer over without copying: nothing is left to wipe.
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    const unsigned char* data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    void clear() noexcept;

  private:
    std::vector<unsigned char> bytes_;
};

}  // namespace ostrel::sys
