/*
 * Encodes standard base64 and strictly decodes it over OpenSSL's EVP_EncodeBlock and
 * EVP_DecodeBlock. base64Decode checks length and alphabet itself before handing off. It then
 * removes the bytes EVP_DecodeBlock produces for padding, and any rejection raises FormatError
 * through malformed.
 */
#include "formats/base64.h"

#include <openssl/evp.h>

#include <cctype>
#include <climits>

#include "formats/format_error.h"

namespace ostrel::formats {

std::string base64Encode(const void* bytes, std::size_t length) {
    std::string out;
    // Four characters per started group of three bytes: 5 bytes give 8 characters, and 0 bytes
    // give an empty string.
    out.resize(4 * ((length + 2) / 3));
    const auto* in = static_cast<const unsigned char*>(bytes);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    // EVP_EncodeBlock takes an int length: encode in slices that are a multiple of 3 bytes.
    constexpr std::size_t kSlice = 3u * 1024u * 1024u;
    std::size_t done = 0;
    std::size_t written = 0;
    while (done < length) {
        std::size_t n = length - done < kSlice ? length - done : kSlice;
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(dst + written, in + done, static_cast<int>(n)));
        done += n;
    }
    out.resize(written);
    return out;
}

namespace {

[[noreturn]] void malformed() {
    throw FormatError(FormatErrorCode::MalformedBase64, "bad base64");
}

}  // namespace

std::string base64Decode(const std::string& text) {
    if (text.size() % 4 != 0)
        malformed();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '=' is allowed only in the last two places, and in the second-to-last only before
        // another '='. So "ab=c" fails while "abc=" and "ab==" pass.
        const bool padding =
            c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || padding)) {
            malformed();
        }
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        malformed();
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" returns 3, and removing 2 leaves 1
    // byte.
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

}  // namespace ostrel::formats
