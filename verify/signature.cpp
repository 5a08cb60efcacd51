/*
 * Derives a grouping key from the crashed thread. signatureFrames keeps up to kSignatureFrames
 * frames, skipping signal trampolines and crash-hook frames, and renders each as one line.
 * crashSignature joins those lines with newlines, hashes them with SHA-256 and hex-encodes only
 * the first kSignatureBytes of the digest.
 */
#include "verify/signature.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "platform/text/hex.h"
#include "verify/stack_error.h"

namespace ostrel::verify {

namespace {

// 16 bytes are 128 bits, giving the 32 hex digits of the signature.
constexpr std::size_t kSignatureBytes = 16;

std::string hexOffset(std::uint64_t value) {
    // Room for "0x", the 16 digits of the largest 64-bit value and the terminating NUL.
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::vector<std::string> signatureFrames(const ThreadStack& crashed) {
    std::vector<std::string> lines;
    // The hook and the trampoline that called it are the same for every crash; what counts
    // is where the signal struck.
    for (auto frame = crashed.frames.begin();
         frame != crashed.frames.end() && lines.size() < kSignatureFrames; ++frame) {
        // Skipped frames do not count toward the five lines.
        if (frame->signalTrampoline || frame->module == kCrashHookModule)
            continue;
        // Function name when symbolized, otherwise the module offset, otherwise the absolute
        // address with "?": a frame with no module at 0x7f00 gives "?+0x7f00".
        const std::string module = frame->module.empty() ? "?" : frame->module;
        if (!frame->function.empty())
            lines.push_back(module + "!" + frame->function);
        else if (!frame->module.empty())
            lines.push_back(module + "+" + hexOffset(frame->moduleOffset));
        else
            lines.push_back(module + "+" + hexOffset(frame->address));
    }
    return lines;
}

std::string crashSignature(const ThreadStack& crashed) {
    std::string text;
    for (const auto& line : signatureFrames(crashed))
        text += line + "\n";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // A failed digest is reported as an Unwind StackError.
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw StackError(StackErrorCode::Unwind, "the crash signature cannot be computed");
    return ostrel::text::hexEncode(digest.data(), kSignatureBytes);
}

}  // namespace ostrel::verify
