// The receiving side of a PACK file: recover the zip package, verify the signed catalog and
// every entry against it, and optionally unpack the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "verify/reader_limits.h"

namespace ostrel::verify {

// When the files of a package are written to extractDir.
enum class Extraction {
    // A second pass after the whole package verified: nothing of an unverified package is ever
    // written to the folder, not even a hidden temporary (what a person's folder needs).
    AfterVerifying,
    // Written while they are read for their digests, as hidden temporaries that appear under
    // their names only once the package verified, and are removed otherwise. Each entry is
    // inflated once instead of twice: for a private folder of the caller's own (the server's).
    WhileVerifying,
};

struct InspectOptions {
    std::string packPath;
    std::string serverKey;  // PEM private key of the report server
    std::string serverKeyPassphrase;
    // When set, the pass phrase is the first line of this file ("-": standard input), and
    // serverKeyPassphrase is not used: a pass phrase on the command line is visible to every user.
    std::string serverKeyPassphraseFile;
    std::string productKey;  // PEM SubjectPublicKeyInfo of the product key
    std::string ivHex;       // empty: the build's IV
    std::string extractDir;  // empty: no extraction; files are written private (0600)
    Extraction extraction = Extraction::AfterVerifying;
    ReaderLimits limits;
};

struct InspectedFile {
    std::string name;
    std::string hash;
    std::uint64_t size = 0;
    std::string extractedTo;  // set when extracted
};

struct InspectResult {
    std::uint32_t secretLength = 0;
    std::uint64_t payloadLength = 0;
    std::string unique;
    std::string lk;
    std::string product;
    std::vector<InspectedFile> files;
};

// Raises InspectError with a one-line reason when anything does not verify or the package is
// beyond options.limits; no file appears in extractDir before the whole package has verified.
InspectResult inspectPack(const InspectOptions& options);

}  // namespace ostrel::verify
