/*
 * Zeroes secret buffers with explicit_bzero and makes SecretString and SecretBytes wipe their
 * storage whenever they give it up.
 */
#include "platform/system/secret.h"

#include <cstring>

namespace ostrel::sys {

void wipe(void* bytes, std::size_t length) noexcept {
    if (length > 0)
        explicit_bzero(bytes, length);
}

namespace {
template <typename Text>
void wipeText(Text& text) noexcept {
    // resize() within the capacity never reallocates; it makes the whole buffer addressable.
    text.resize(text.capacity());
    wipe(text.data(), text.size() * sizeof(typename Text::value_type));
    text.clear();
}
}  // namespace

void wipe(std::string& text) noexcept {
    wipeText(text);
}

void wipe(std::wstring& text) noexcept {
    wipeText(text);
}

SecretString::SecretString(std::string&& text) noexcept : text_(std::move(text)) {
    wipe(text);
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        // The current secret is wiped first; the assignment below would otherwise release its
        // buffer unwiped.
        clear();
        text_ = std::move(other.text_);
        // Whatever the move left in the source, such as a short string's inline characters, is
        // wiped too.
        wipe(other.text_);
    }
    return *this;
}

SecretBytes::SecretBytes(const void* bytes, std::size_t length)
    : bytes_(static_cast<const unsigned char*>(bytes),
             static_cast<const unsigned char*>(bytes) + length) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecretBytes::clear() noexcept {
    // Zeroing comes before clear(), which only drops the size and would leave the bytes in the
    // buffer.
    wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
}

}  // namespace ostrel::sys
