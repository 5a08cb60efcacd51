/*
 * Converts between raw text and the wire forms the console uses. It percent-decodes and
 * percent-encodes text, splits form bodies into bounded name/value maps, and finds one cookie in a
 * Cookie header. It also makes random hex tokens through OpenSSL, computes SHA-256 hex digests,
 * and compares secrets with OpenSSL's constant-time memcmp. parseForm builds on percentDecode, and
 * randomHex and sha256Hex share the lower-case toHex.
 */
#include "web_text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace ostrel::server {
namespace {

// Returns -1 for any non-hex character, which percentDecode turns into a refusal of the whole
// text.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Emits high nibble then low nibble, so byte 0xA7 becomes "a7".
std::string toHex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits after '%' must exist: "ab%4" (size 4, i 2) fails since 4 >= 4.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // For "%2F", 2*16+15 is 47, '/'; the loop's ++i then skips past both digits.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> parseForm(std::string_view body) {
    std::map<std::string, std::string> fields;
    std::size_t count = 0;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        // Empty pairs, as in "a=1&&b=2", are skipped and not counted against kMaxFormFields.
        if (pair.empty())
            continue;
        if (++count > kMaxFormFields)
            return std::nullopt;
        // A pair without '=' yields the name with an empty value.
        const auto equals = pair.find('=');
        const auto name = percentDecode(pair.substr(0, equals));
        const auto value = percentDecode(
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name || !value || value->size() > kMaxFormValueBytes || name->size() > 64)
            return std::nullopt;
        // emplace leaves an existing name untouched, so a repeated name keeps its first value.
        fields.emplace(*name, *value);
    }
    return fields;
}

std::string percentEncode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Non-ASCII bytes fall to the escape branch too: 0xE9 becomes "%E9", and a space becomes
        // "%20".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::string cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        std::string_view part = header.substr(0, semicolon);
        header = semicolon == std::string_view::npos ? std::string_view()
                                                     : header.substr(semicolon + 1);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        // Leading spaces are removed, then the part must be exactly name followed by '=', so
        // "session=x" does not match "sess". The first match wins, and "name=" returns an empty
        // string, the same as absent.
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
    }
    return {};
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("the random generator failed");
    return toHex(buffer.data(), bytes);
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, size);
}

bool sameSecret(std::string_view a, std::string_view b) {
    // Two empty strings never count as the same secret.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ostrel::server
