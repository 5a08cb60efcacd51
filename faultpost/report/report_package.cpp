#include "faultpost/report/report_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "crypto/crypto_exception.h"
#include "crypto/hash_provider.h"
#include "crypto/public_encription_provider.h"
#include "crypto/signature_provider.h"
#include "crypto/symmetric_encription_provider.h"
#include "crypto/symmetric_key.h"
#include "faultpost/report/configuration.h"
#include "faultpost/report/payload_encryptor.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/report/zip_archive.h"
#include "formats/catalog.h"
#include "formats/pack_format.h"
#include "platform/system/staged_file.h"
#include "platform/system/unique_fd.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"

namespace faultpost {

using ostrel::sys::StagedFile;
using ostrel::text::toLocal;

namespace {

// Files are streamed in blocks of this size: memory does not grow with a dump's size, and a
// dump of gigabytes costs thousands of system calls, not millions.
constexpr std::size_t kBlockSize = 128 * 1024;

[[noreturn]] void fail(ReportError code, const wchar_t* text) {
    throw ReportException(code, text);
}

[[noreturn]] void failCrypto(const ostrel::crypto::CryptoException& e, const wchar_t* what) {
    throw ReportException(ReportError::Cryptography,
                          L"ERROR:(" + e.message() + L") " + what + L", contact custom support.");
}

const wchar_t* const kCannotOpenFile =
    L"ERROR(Can't open file) adding file to report from registry, contact customer support.";
const wchar_t* const kModifiedFile =
    L"ERROR(modified file between crash and packing) adding files to report from registry, "
    L"contact customer support.";
const wchar_t* const kCannotCreatePack = kCannotCreatePackText;
const wchar_t* const kCannotOpenZip = kCannotOpenZipText;

// Opens a collected file for reading, regular files only. The type is checked before opening,
// so that a device is never opened (opening one may act on it), and again on the open file, in
// case the entry was swapped in between; O_NONBLOCK keeps that open from waiting on a FIFO. A
// symlink is followed: the file list may name a dump through a link, and the recorded digest,
// not the path, decides what may be packaged. Returns -1 for anything else.
int openCollectedFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `length` bytes; 0 at the end, -1 on failure.
ssize_t readSome(int fd, void* buffer, std::size_t length) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, length);
    } while (n < 0 && errno == EINTR);
    return n;
}

std::optional<std::uint64_t> fileSize(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool needsZip64(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && ZipArchive::needsZip64(static_cast<std::uint64_t>(st.st_size));
}

void writeAll(StagedFile& file, const void* bytes, std::size_t length) {
    if (length > 0 && !file.write(bytes, length))
        fail(ReportError::CannotCreatePack, kCannotCreatePack);
}

}  // namespace

std::wstring baseName(const std::wstring& path) {
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

ReportPackage::ReportPackage(std::wstring reportName, std::wstring privateKeyFile,
                             std::wstring publicKeyFile, std::wstring distributionTag)
    : privateKeyFile_(std::move(privateKeyFile)),
      publicKeyFile_(std::move(publicKeyFile)),
      distributionTag_(std::move(distributionTag)),
      reportName_(std::move(reportName)) {}

void ReportPackage::append(const std::wstring& path, const std::wstring& expectedDigest) {
    files_.emplace_back(path, expectedDigest);
}

void ReportPackage::build(const std::string& zip8, const std::string& pack8) {
    const std::string folder = ostrel::sys::folderOf(zip8);
    ostrel::sys::removeAbandonedTemporaries(folder, kTemporaryPrefix);

    std::optional<StagedFile> zipFile = StagedFile::create(folder, kTemporaryPrefix);
    std::optional<StagedFile> packFile = StagedFile::create(folder, kTemporaryPrefix);
    // The PACK file is begun first so that each finished entry is encrypted while the next one
    // is compressed. What fails in its beginning is raised only where a build that wrote the
    // package first would have met it: a user sees a file's failure before a key's, as ever.
    std::optional<PayloadEncryptor> encryptor;
    std::optional<ReportException> packFailure;
    if (packFile && zipFile) {
        try {
            beginPack(*packFile, zipFile->fd(), encryptor);
        } catch (const ReportException& e) {
            packFailure = e;
        }
    }
    writeZip(zipFile ? &*zipFile : nullptr, encryptor ? &*encryptor : nullptr);
    if (!packFile)
        fail(ReportError::CannotCreatePack, kCannotCreatePack);
    if (packFailure)
        throw *packFailure;
    if (zipFailed_ || !zipFile)
        fail(ReportError::CannotOpenZip, kCannotOpenZip);
    finishPack(zipFile->fd(), *encryptor);

    // The zip first: a PACK file under its final name always has its package beside it.
    if (!zipFile->commit(zip8))
        fail(ReportError::CannotOpenZip, kCannotOpenZip);
    if (!packFile->commit(pack8)) {
        ::unlink(zip8.c_str());
        fail(ReportError::CannotCreatePack, kCannotCreatePack);
    }
}

void ReportPackage::writeZip(StagedFile* zipFile, PayloadEncryptor* encryptor) {
    ostrel::formats::Catalog catalog(toLocal(reportName_), toLocal(distributionTag_));
    // A failed creation is noticed when the package is read back for the PACK file.
    ZipArchive zip(zipFile != nullptr ? zipFile->fd() : -1);
    for (auto& [path, expected] : files_) {
        // The capture lists its files by their UTF-8 names, whatever the locale.
        const std::string source = ostrel::text::toUtf8(path);
        path = baseName(path);
        addFile(zip, catalog, source, toLocal(path), toLocal(expected));
        // minizip rewrites only the header of the entry it writes: what precedes is final.
        if (encryptor != nullptr && zip.ok()) {
            if (const std::optional<std::uint64_t> finalBytes = fileSize(zipFile->fd()))
                encryptor->advance(*finalBytes);
        }
    }
    const std::string fileText =
        ostrel::formats::catalogFileText(signCatalog(catalog.text()), catalog.text());
    zip.openEntry("catalog.xml");
    zip.write(fileText.data(), fileText.size());
    zip.closeEntry();
    zip.close();
    // A package the library could not write completely must not be encrypted and sent as if
    // it were whole.
    if (!zip.ok())
        zipFailed_ = true;
}

void ReportPackage::addFile(ZipArchive& zip, ostrel::formats::Catalog& catalog,
                            const std::string& source, const std::string& name,
                            const std::string& expectedDigest) {
    const ostrel::sys::UniqueFd file(openCollectedFile(source));
    if (file.get() < 0)
        fail(ReportError::CannotOpenFile, kCannotOpenFile);
    zip.openEntry(name, needsZip64(file.get()));
    ostrel::crypto::HashProvider hash;
    std::vector<unsigned char> block(kBlockSize);
    ssize_t n;
    while ((n = readSome(file.get(), block.data(), block.size())) > 0) {
        hash.update(block.data(), static_cast<std::size_t>(n));
        zip.write(block.data(), static_cast<std::size_t>(n));
    }
    if (n < 0)
        fail(ReportError::CannotOpenFile, kCannotOpenFile);
    zip.closeEntry();
    catalog.beginFile(name);
    const std::string digest = hash.hexDigest();
    if (digest != expectedDigest)
        fail(ReportError::ModifiedFile, kModifiedFile);
    catalog.finishFile(digest);
}

std::string ReportPackage::signCatalog(const std::string& catalogText) const {
    try {
        ostrel::crypto::SignatureProvider signer(privateKeyFile_, privateKeyPassPhrase().str());
        signer.update(catalogText.data(), catalogText.size());
        return signer.sign();
    } catch (const ostrel::crypto::CryptoException& e) {
        failCrypto(e, L"signing Quality Report catalog");
    }
}

void ReportPackage::beginPack(StagedFile& packFile, int zipFd,
                              std::optional<PayloadEncryptor>& encryptor) const {
    const SecretPtr secret = writeHeaderAndSecret(packFile);
    try {
        encryptor.emplace(*secret, zipFd, packFile);
    } catch (const ostrel::crypto::CryptoException& e) {
        failCrypto(e, L"encripting pack file");
    }
}

void ReportPackage::finishPack(int zipFd, PayloadEncryptor& encryptor) {
    // A package of unknown length must not give a PACK file that silently ends early.
    const std::optional<std::uint64_t> zipSize = fileSize(zipFd);
    if (!zipSize)
        fail(ReportError::CannotOpenZip, kCannotOpenZip);
    try {
        encryptor.finish(*zipSize);
    } catch (const ostrel::crypto::CryptoException& e) {
        failCrypto(e, L"encripting pack file");
    }
}

ReportPackage::SecretPtr ReportPackage::writeHeaderAndSecret(StagedFile& packFile) const {
    try {
        auto secret = std::make_unique<ostrel::crypto::SymmetricKey>();
        ostrel::crypto::PublicEncriptionProvider serverKey(publicKeyFile_,
                                                           publicKeyPassPhrase().str());
        std::vector<unsigned char> encrypted(static_cast<std::size_t>(serverKey.size()));
        serverKey.encrypt(secret->data(), static_cast<std::size_t>(secret->length()),
                          encrypted.data());
        const ostrel::formats::pack::Header header =
            ostrel::formats::pack::header(static_cast<std::uint32_t>(encrypted.size()));
        writeAll(packFile, header.data(), header.size());
        writeAll(packFile, encrypted.data(), encrypted.size());
        return secret;
    } catch (const ostrel::crypto::CryptoException& e) {
        failCrypto(e, L"encripting symmetric secret");
    }
}

}  // namespace faultpost
