#include "faultpost/crypto/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace faultpost {

std::string base64Encode(const void* bytes, std::size_t length) {
    std::string out;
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

}  // namespace faultpost
