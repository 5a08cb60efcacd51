#include "verify/pack_inspector.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "crypto/crypto_exception.h"
#include "crypto/crypto_library.h"
#include "crypto/hash_provider.h"
#include "crypto/key_file.h"
#include "crypto/symmetric_encription_provider.h"
#include "formats/catalog_parser.h"
#include "formats/format_error.h"
#include "formats/pack_format.h"
#include "platform/system/secret.h"
#include "platform/system/staged_file.h"
#include "platform/system/stdio_file.h"
#include "platform/text/charset.h"
#include "verify/inspect_error.h"

namespace ostrel::verify {

namespace {

namespace ossl = crypto::ossl;
namespace pack = formats::pack;
using crypto::cipherIv;
using crypto::CipherMode;
using crypto::CryptoException;
using crypto::CryptoLibrary;
using crypto::HashProvider;
using crypto::parseIv;
using crypto::readPrivateKey;
using crypto::readPublicKey;
using formats::FormatError;
using formats::ParsedCatalog;
using ostrel::sys::openStdioFile;
using ostrel::sys::SecretBytes;
using ostrel::sys::SecretString;
using ostrel::sys::StdioFile;

// Files are streamed in blocks of this size: memory does not grow with a package's size.
constexpr std::size_t kBlockSize = 4096;
constexpr std::uint64_t kMaxCatalogBytes = 64u << 20;

[[noreturn]] void fail(InspectErrorCode code, const std::string& reason) {
    throw InspectError(code, reason);
}

// A scratch file for the decrypted zip package, removed when done.
class ScratchFile {
  public:
    ScratchFile() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/packinspect-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0)
            fail(InspectErrorCode::CannotRead, "cannot create a scratch file in " + path_);
        file_.reset(fdopen(fd, "w+b"));
        if (!file_) {
            ::close(fd);
            fail(InspectErrorCode::CannotRead, "cannot create a scratch file");
        }
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::FILE* get() const { return file_.get(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    StdioFile file_;
};

struct UnzipCloser {
    void operator()(void* z) const { unzClose(z); }
};
using Unzip = std::unique_ptr<void, UnzipCloser>;

ossl::PKey loadKey(bool isPrivate, const std::string& path, const std::string& passPhrase) {
    try {
        const std::wstring widePath = ostrel::text::fromLocal(path);
        return isPrivate ? readPrivateKey(widePath, passPhrase) : readPublicKey(widePath, "");
    } catch (const CryptoException&) {
        fail(InspectErrorCode::CannotRead, std::string("cannot read the ") +
                                               (isPrivate ? "server private" : "product public") +
                                               " key " + path);
    }
}

// The first line of `path` ("-": standard input), without its line end.
SecretString readPassPhraseLine(const std::string& path) {
    // OpenSSL takes no longer pass phrase from a prompt either; the bound also keeps a device or
    // a huge file from being read without end.
    constexpr std::size_t kMaxPassPhrase = 1024;
    const std::string shown = path == "-" ? "standard input" : path;
    StdioFile owned;
    std::FILE* in = stdin;
    if (path != "-") {
        owned = openStdioFile(path, "rb");
        if (!owned)
            fail(InspectErrorCode::CannotRead, "cannot read the pass phrase file " + shown);
        in = owned.get();
    }
    std::string line;
    line.reserve(kMaxPassPhrase + 1);  // never reallocated: no unwiped copy is left behind
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        if (line.size() == kMaxPassPhrase) {
            ostrel::sys::wipe(line);
            fail(InspectErrorCode::CannotRead,
                 "the first line of " + shown + " is too long for a pass phrase");
        }
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(in)) {
        ostrel::sys::wipe(line);
        fail(InspectErrorCode::CannotRead, "cannot read the pass phrase file " + shown);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return SecretString(std::move(line));
}

SecretString serverKeyPassPhrase(const InspectOptions& options) {
    return options.serverKeyPassphraseFile.empty()
               ? SecretString(options.serverKeyPassphrase.c_str())
               : readPassPhraseLine(options.serverKeyPassphraseFile);
}

// Random bytes of a secret's length.
SecretBytes randomSecret() {
    std::array<unsigned char, pack::kSecretLength> bytes;
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        fail(InspectErrorCode::CannotRead, "no random bytes for the secret");
    SecretBytes random(bytes.data(), bytes.size());
    ostrel::sys::wipe(bytes.data(), bytes.size());
    return random;
}

// The plain secret opens the dump: it lives only in an owner that wipes it.
// A secret that does not decrypt (bad PKCS #1 padding, or not the length of a secret) is replaced
// by random bytes, and the package then fails where a wrong secret fails: at the payload, with the
// same text. Telling the two apart would make the server a padding oracle (Bleichenbacher) for
// anyone who can submit PACK files and read the answer, and so decrypt a recorded secret.
SecretBytes decryptSecret(EVP_PKEY* key, const std::string& encrypted) {
    ossl::PKeyCtx ctx(
        EVP_PKEY_CTX_new_from_pkey(CryptoLibrary::instance().context(), key, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
        fail(InspectErrorCode::WrongKey,
             "wrong server key: the symmetric secret cannot be decrypted");
    }
    SecretBytes standIn = randomSecret();
    std::string secret(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
    std::size_t length = secret.size();
    const bool decrypted =
        EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &length,
                         reinterpret_cast<const unsigned char*>(encrypted.data()),
                         encrypted.size()) == 1 &&
        length == pack::kSecretLength;
    if (!decrypted) {
        ostrel::sys::wipe(secret);
        return standIn;
    }
    SecretBytes owned(secret.data(), length);
    ostrel::sys::wipe(secret);
    return owned;
}

constexpr const char* kNotAZip =
    "payload is not a readable zip package (wrong key, tampered or truncated)";

// A zip package begins with a local file header, or with the end record when it holds nothing.
// Checking that in the first block turns away a wrong secret or a junk payload without
// decrypting the rest. It costs a wrong-padding secret (replaced by random bytes) no more and
// no less than a wrong secret, so the answer's timing still tells the two apart no better.
bool startsLikeZip(const unsigned char* plain, std::size_t length) {
    constexpr unsigned char kLocalHeader[] = {'P', 'K', 3, 4};
    constexpr unsigned char kEndRecord[] = {'P', 'K', 5, 6};
    return length >= 4 && (std::memcmp(plain, kLocalHeader, 4) == 0 ||
                           std::memcmp(plain, kEndRecord, 4) == 0);
}

// Decrypts the payload (Blowfish-CFB64, one stream) from `pack` into `out`.
std::uint64_t decryptPayload(std::FILE* pack, const SecretBytes& secret,
                             const std::array<unsigned char, 8>& iv, std::FILE* out) {
    ossl::Cipher cipher;
    try {
        cipher = CryptoLibrary::instance().blowfish(CipherMode::Cfb64);
    } catch (const CryptoException&) {
        fail(InspectErrorCode::CipherUnavailable,
             "Blowfish is unavailable: the OpenSSL legacy provider cannot be loaded");
    }
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_DecryptInit_ex2(ctx.get(), cipher.get(), secret.data(), iv.data(), nullptr) != 1) {
        fail(InspectErrorCode::CipherUnavailable, "cannot start the payload cipher");
    }
    std::array<unsigned char, kBlockSize> in;
    std::array<unsigned char, kBlockSize> plain;
    std::uint64_t total = 0;
    std::size_t n;
    while ((n = std::fread(in.data(), 1, in.size(), pack)) > 0) {
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), plain.data(), &written, in.data(), static_cast<int>(n)) !=
                1 ||
            std::fwrite(plain.data(), 1, static_cast<std::size_t>(written), out) !=
                static_cast<std::size_t>(written)) {
            fail(InspectErrorCode::CipherUnavailable, "cannot decrypt the payload");
        }
        if (total == 0 && n >= 4 && !startsLikeZip(plain.data(), static_cast<std::size_t>(written)))
            fail(InspectErrorCode::MalformedPack, kNotAZip);
        total += n;
    }
    if (std::ferror(pack))
        fail(InspectErrorCode::CannotRead, "cannot read the PACK file");
    if (std::fflush(out) != 0)
        fail(InspectErrorCode::CannotRead, "cannot write the scratch file");
    return total;
}

struct ZipEntry {
    std::string name;
    std::string hash;
    std::uint64_t size = 0;
    // Written while read (Extraction::WhileVerifying), not yet under its name.
    std::optional<ostrel::sys::StagedFile> staged = {};
};

std::string currentName(void* zip, unz_file_info64* infoOut = nullptr) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        fail(InspectErrorCode::MalformedPack, "payload is not a readable zip package");
    }
    std::string name(info.size_filename, '\0');
    unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size() + 1), nullptr,
                            0, nullptr, 0);
    if (infoOut != nullptr)
        *infoOut = info;
    return name;
}

std::string mebibytes(std::uint64_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                   : std::to_string(bytes) + " bytes";
}

// Where an entry lies in the zip file: its local header (at least the fixed part and the name,
// which must match the central directory's) and its compressed data.
struct EntrySpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string name;
};

// The sizes the central directory declares, within the bounds. The inflating reader never
// yields more than the declared size, so these checks bound the work before any is done.
void checkDeclaredSizes(const std::string& name, const unz_file_info64& info,
                        const ReaderLimits& limits, std::uint64_t& total) {
    const std::uint64_t size = info.uncompressed_size;
    if (size > limits.maxEntryBytes)
        fail(InspectErrorCode::ZipRefused, "entry \"" + name + "\" inflates to " +
                                               std::to_string(size) +
                                               " bytes, more than the bound of " +
                                               mebibytes(limits.maxEntryBytes) + " per entry");
    total += size;
    if (total > limits.maxTotalBytes)
        fail(InspectErrorCode::ZipRefused,
             "the package inflates to more than the bound of " + mebibytes(limits.maxTotalBytes));
    const std::uint64_t ratio = size / std::max<std::uint64_t>(info.compressed_size, 1);
    if (size > ReaderLimits::kRatioExempt && ratio > limits.maxRatio)
        fail(InspectErrorCode::ZipRefused,
             "entry \"" + name + "\" inflates " + std::to_string(ratio) +
                 " times its compressed size, more than the bound of " +
                 std::to_string(limits.maxRatio));
}

// Zip bombs reuse one compressed stream for many entries; a package faultpost writes has every
// entry apart from the others. Checks both before anything is inflated.
void checkLayout(void* zip, const ReaderLimits& limits) {
    constexpr std::uint64_t kLocalHeaderBytes = 30;
    std::vector<EntrySpan> spans;
    std::uint64_t total = 0;
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        const std::string name = currentName(zip, &info);
        checkDeclaredSizes(name, info, limits, total);
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            fail(InspectErrorCode::Tampered,
                 "entry \"" + name + "\" cannot be opened (tampered payload or wrong IV)");
        const std::uint64_t data = unzGetCurrentFileZStreamPos64(zip);
        unzCloseCurrentFile(zip);
        const std::uint64_t header = kLocalHeaderBytes + name.size();
        if (data < header)
            fail(InspectErrorCode::MalformedPack, "payload is not a readable zip package");
        spans.push_back({data - header, data + info.compressed_size, name});
        status = unzGoToNextFile(zip);
    }
    std::sort(spans.begin(), spans.end(),
              [](const EntrySpan& a, const EntrySpan& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end)
            fail(InspectErrorCode::ZipRefused, "entries \"" + spans[i - 1].name + "\" and \"" +
                                                   spans[i].name + "\" overlap in the zip package");
    }
}

// Streams the current entry through `sink`; checks its CRC.
template <typename Sink>
void readEntry(void* zip, const std::string& name, Sink&& sink) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        fail(InspectErrorCode::Tampered,
             "entry \"" + name + "\" cannot be opened (tampered payload or wrong IV)");
    }
    std::array<unsigned char, kBlockSize> block;
    int n;
    while ((n = unzReadCurrentFile(zip, block.data(), static_cast<unsigned>(block.size()))) > 0) {
        sink(block.data(), static_cast<std::size_t>(n));
    }
    const int closed = unzCloseCurrentFile(zip);
    if (n < 0)
        fail(InspectErrorCode::Tampered,
             "entry \"" + name + "\" is damaged (tampered or truncated payload)");
    if (closed == UNZ_CRCERROR)
        fail(InspectErrorCode::Tampered, "entry \"" + name + "\" fails its CRC (tampered payload)");
}

std::string safeTarget(const std::filesystem::path& dir, const std::string& name);

// Entries written while they are read stay open until the package verified: a package of more
// entries than this (never one faultpost writes) is extracted after verifying instead.
constexpr std::uint64_t kMaxEntriesStagedAtOnce = 64;

std::uint64_t entryCount(void* zip) {
    unz_global_info64 info{};
    return unzGetGlobalInfo64(zip, &info) == UNZ_OK ? info.number_entry : UINT64_MAX;
}

// A hidden temporary in `dir` for an entry written while it is read.
ostrel::sys::StagedFile stageEntry(const std::string& dir, const std::string& name) {
    safeTarget(dir, name);  // a name that cannot be extracted fails before anything is written
    std::optional<ostrel::sys::StagedFile> staged = ostrel::sys::StagedFile::create(dir, "packinspect");
    if (!staged)
        fail(InspectErrorCode::CannotExtract, "cannot create a file in " + dir);
    return std::move(*staged);
}

// Every entry with its digest; the catalog's data (the last entry) goes to `catalogData`. With
// `stagingDir` set, every other entry is also written to a hidden temporary there.
std::vector<ZipEntry> readEntries(void* zip, const ReaderLimits& limits, std::string& catalogData,
                                  const std::string& stagingDir = {}) {
    checkLayout(zip, limits);
    std::vector<ZipEntry> entries;
    std::uint64_t total = 0;
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        ZipEntry entry;
        entry.name = currentName(zip);
        HashProvider hash;
        std::string data;
        const bool maybeCatalog = entry.name == "catalog.xml";
        if (!stagingDir.empty() && !maybeCatalog)
            entry.staged.emplace(stageEntry(stagingDir, entry.name));
        readEntry(zip, entry.name, [&](const unsigned char* bytes, std::size_t n) {
            if (entry.staged && !entry.staged->write(bytes, n))
                fail(InspectErrorCode::CannotExtract, "cannot write " + safeTarget(stagingDir, entry.name));
            hash.update(bytes, n);
            entry.size += n;
            total += n;
            // The declared sizes were checked; these hold whatever the inflater does.
            if (entry.size > limits.maxEntryBytes || total > limits.maxTotalBytes)
                fail(InspectErrorCode::ZipRefused,
                     "entry \"" + entry.name + "\" inflates past its bound");
            if (maybeCatalog && entry.size <= kMaxCatalogBytes) {
                data.append(reinterpret_cast<const char*>(bytes), n);
            }
        });
        entry.hash = hash.hexDigest();
        catalogData = maybeCatalog ? std::move(data) : std::string();
        entries.push_back(std::move(entry));
        status = unzGoToNextFile(zip);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE)
        fail(InspectErrorCode::MalformedPack, "payload is not a readable zip package");
    if (entries.empty() || entries.back().name != "catalog.xml") {
        fail(InspectErrorCode::MalformedPack, "the package does not end with \"catalog.xml\"");
    }
    if (entries.back().size > kMaxCatalogBytes)
        fail(InspectErrorCode::ZipRefused, "\"catalog.xml\" is too large");
    entries.pop_back();
    return entries;
}

void verifySignature(EVP_PKEY* productKey, const ParsedCatalog& catalog) {
    HashProvider hash;
    hash.update(catalog.signedText.data(), catalog.signedText.size());
    const std::string digest = hash.digest();
    const CryptoLibrary& library = CryptoLibrary::instance();
    ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(library.context(), productKey, nullptr));
    ossl::Md md = library.sha1();
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md.get()) != 1 ||
        EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(catalog.signature.data()),
                        catalog.signature.size(),
                        reinterpret_cast<const unsigned char*>(digest.data()),
                        digest.size()) != 1) {
        fail(InspectErrorCode::Tampered,
             "bad signature: the catalog is not signed by the product key");
    }
}

void compareWithCatalog(const std::vector<ZipEntry>& entries, const ParsedCatalog& catalog) {
    const std::size_t common = std::min(entries.size(), catalog.files.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (entries[i].name != catalog.files[i].name) {
            fail(InspectErrorCode::Tampered, "entry " + std::to_string(i + 1) + " is \"" +
                                                 entries[i].name + "\" but the catalog lists \"" +
                                                 catalog.files[i].name + "\"");
        }
        if (entries[i].hash != catalog.files[i].hash) {
            fail(InspectErrorCode::Tampered, "digest mismatch for entry " + std::to_string(i + 1) +
                                                 " \"" + entries[i].name + "\"");
        }
    }
    if (catalog.files.size() > common) {
        fail(InspectErrorCode::Tampered,
             "missing entry: \"" + catalog.files[common].name + "\" is in the catalog only");
    }
    if (entries.size() > common) {
        fail(InspectErrorCode::Tampered,
             "extra entry: \"" + entries[common].name + "\" is not in the catalog");
    }
}

// The name an entry is written under: its base name, never a path, never an existing file.
std::string safeTarget(const std::filesystem::path& dir, const std::string& name) {
    std::string base = name.substr(
        name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string::npos) {
        fail(InspectErrorCode::CannotExtract,
             "entry name \"" + name + "\" cannot be extracted safely");
    }
    return (dir / base).string();
}

// Puts a written entry under its base name in `dir`, or with a numbered suffix when two entries
// share it, and returns that name. Nothing is ever written over an existing file.
std::string commitEntry(ostrel::sys::StagedFile& staged, const std::string& dir,
                        const std::string& name) {
    const std::string wanted = safeTarget(dir, name);
    std::string target = wanted;
    for (int k = 2; k < 1000; ++k) {
        if (staged.commitAsNew(target))
            return target;
        if (errno != EEXIST)
            fail(InspectErrorCode::CannotExtract, "cannot write " + target);
        target = wanted + "." + std::to_string(k);
    }
    fail(InspectErrorCode::CannotExtract, "cannot find a free name for " + wanted);
}

// Writes the current entry as a new private file in `dir` (0600: a dump is crash data) and
// returns its name; a failed write leaves no partial file.
std::string extractEntry(void* zip, const std::string& dir, const std::string& name) {
    ostrel::sys::StagedFile staged = stageEntry(dir, name);
    bool ok = true;
    readEntry(zip, name, [&](const unsigned char* bytes, std::size_t n) {
        ok = ok && staged.write(bytes, n);
    });
    if (!ok)
        fail(InspectErrorCode::CannotExtract, "cannot write " + safeTarget(dir, name));
    return commitEntry(staged, dir, name);
}

void extractAll(void* zip, const std::string& dir, std::vector<InspectedFile>& files) {
    int status = unzGoToFirstFile(zip);
    for (auto& file : files) {
        if (status != UNZ_OK)
            fail(InspectErrorCode::MalformedPack, "payload is not a readable zip package");
        file.extractedTo = extractEntry(zip, dir, file.name);
        status = unzGoToNextFile(zip);
    }
}

// Reads the PACK header and the encrypted secret that follows it; returns the plain secret.
SecretBytes readSecret(std::FILE* packFile, EVP_PKEY* serverKey, InspectResult& result) {
    pack::Header header;
    if (std::fread(header.data(), 1, header.size(), packFile) != header.size()) {
        fail(InspectErrorCode::MalformedPack, "malformed PACK file: shorter than its header");
    }
    if (!pack::hasMagic(header)) {
        fail(InspectErrorCode::MalformedPack, "malformed PACK file: no \"PACK\" header");
    }
    result.secretLength = pack::encryptedSecretLength(header);
    if (result.secretLength != static_cast<std::uint32_t>(EVP_PKEY_get_size(serverKey))) {
        fail(InspectErrorCode::WrongKey,
             "wrong server key: the secret is " + std::to_string(result.secretLength) +
                 " bytes, the key's modulus " + std::to_string(EVP_PKEY_get_size(serverKey)));
    }
    std::string encrypted(result.secretLength, '\0');
    if (std::fread(encrypted.data(), 1, encrypted.size(), packFile) != encrypted.size()) {
        fail(InspectErrorCode::MalformedPack, "malformed PACK file: truncated secret");
    }
    return decryptSecret(serverKey, encrypted);
}

}  // namespace

InspectResult inspectPack(const InspectOptions& options) {
    std::array<unsigned char, 8> iv = cipherIv();
    if (!options.ivHex.empty() && !parseIv(options.ivHex, iv)) {
        fail(InspectErrorCode::BadOption, "the IV must be 16 hexadecimal digits");
    }
    ossl::PKey serverKey = loadKey(true, options.serverKey, serverKeyPassPhrase(options).str());
    ossl::PKey productKey = loadKey(false, options.productKey, "");

    StdioFile pack = openStdioFile(options.packPath, "rb");
    if (!pack)
        fail(InspectErrorCode::CannotRead, "cannot open " + options.packPath);
    InspectResult result;
    const SecretBytes secret = readSecret(pack.get(), serverKey.get(), result);

    ScratchFile zipFile;
    result.payloadLength = decryptPayload(pack.get(), secret, iv, zipFile.get());
    Unzip zip(unzOpen64(zipFile.path().c_str()));
    if (!zip)
        fail(InspectErrorCode::MalformedPack, kNotAZip);

    const bool extracting = !options.extractDir.empty();
    if (extracting && !std::filesystem::is_directory(options.extractDir)) {
        fail(InspectErrorCode::BadOption,
             "extraction folder " + options.extractDir + " does not exist");
    }
    const bool extractWhileReading = extracting &&
                                     options.extraction == Extraction::WhileVerifying &&
                                     entryCount(zip.get()) <= kMaxEntriesStagedAtOnce;
    std::string catalogData;
    std::vector<ZipEntry> entries = readEntries(zip.get(), options.limits, catalogData,
                                                extractWhileReading ? options.extractDir : "");
    const ParsedCatalog catalog = [&] {
        try {
            return formats::parseCatalogFile(catalogData);
        } catch (const FormatError& e) {
            fail(InspectErrorCode::MalformedCatalog, e.what());
        }
    }();
    verifySignature(productKey.get(), catalog);
    compareWithCatalog(entries, catalog);

    result.unique = catalog.unique;
    result.lk = catalog.lk;
    result.product = catalog.product;
    for (const auto& entry : entries)
        result.files.push_back({entry.name, entry.hash, entry.size, {}});
    if (extractWhileReading) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            result.files[i].extractedTo = commitEntry(*entries[i].staged, options.extractDir, entries[i].name);
    } else if (extracting) {
        extractAll(zip.get(), options.extractDir, result.files);
    }
    return result;
}

}  // namespace ostrel::verify
