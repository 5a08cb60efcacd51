#include "faultpost/report/report_package.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "faultpost/crypto/crypto_exception.h"
#include "faultpost/crypto/hash_provider.h"
#include "faultpost/crypto/public_encription_provider.h"
#include "faultpost/crypto/signature_provider.h"
#include "faultpost/crypto/symmetric_encription_provider.h"
#include "faultpost/crypto/symmetric_key.h"
#include "faultpost/report/catalog.h"
#include "faultpost/report/configuration.h"
#include "faultpost/report/pack_format.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/report/zip_archive.h"
#include "platform/system/stdio_file.h"
#include "platform/text/charset.h"

namespace faultpost {

using ostrel::sys::openStdioFile;
using ostrel::sys::StdioFile;
using ostrel::text::toLocal;

namespace {

// Files are streamed in blocks of this size: memory does not grow with a dump's size.
constexpr std::size_t kBlockSize = 4096;

[[noreturn]] void fail(ReportError code, const wchar_t* text) {
    throw ReportException(code, text);
}

[[noreturn]] void failCrypto(const CryptoException& e, const wchar_t* what) {
    throw ReportException(ReportError::Cryptography,
                          L"ERROR:(" + e.message() + L") " + what + L", contact custom support.");
}

const wchar_t* const kCannotOpenFile =
    L"ERROR(Can't open file) adding file to report from registry, contact customer support.";
const wchar_t* const kModifiedFile =
    L"ERROR(modified file between crash and packing) adding files to report from registry, "
    L"contact customer support.";
const wchar_t* const kCannotCreatePack =
    L"ERROR(can't create pack file) creating pack file, contact customer support.";
const wchar_t* const kCannotOpenZip =
    L"ERROR(can't open crash file) creating pack file, contact customer support.";

bool needsZip64(std::FILE* file) {
    struct stat st {};
    return fstat(fileno(file), &st) == 0 &&
           ZipArchive::needsZip64(static_cast<std::uint64_t>(st.st_size));
}

void writeAll(std::FILE* file, const void* bytes, std::size_t length) {
    if (length > 0 && std::fwrite(bytes, 1, length, file) != length)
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

void ReportPackage::build(const std::wstring& zipPath, const std::wstring& packPath) {
    const std::string zip8 = toLocal(zipPath);
    writeZip(zip8);
    writePack(zip8, toLocal(packPath));
}

void ReportPackage::writeZip(const std::string& zipPath) {
    Catalog catalog(toLocal(reportName_), toLocal(distributionTag_));
    // A failed creation is noticed when the package is read back for the PACK file.
    ZipArchive zip(zipPath);
    for (auto& [path, expected] : files_) {
        const std::string source = toLocal(path);
        path = baseName(path);
        addFile(zip, catalog, source, toLocal(path), toLocal(expected));
    }
    const std::string fileText = catalogFileText(signCatalog(catalog.text()), catalog.text());
    zip.openEntry("catalog.xml");
    zip.write(fileText.data(), fileText.size());
    zip.closeEntry();
    zip.close();
    // A package the library could not write completely must not be encrypted and sent as if
    // it were whole.
    if (!zip.ok())
        zipFailed_ = true;
}

void ReportPackage::addFile(ZipArchive& zip, Catalog& catalog, const std::string& source,
                            const std::string& name, const std::string& expectedDigest) {
    StdioFile file = openStdioFile(source, "rb");
    if (!file)
        fail(ReportError::CannotOpenFile, kCannotOpenFile);
    zip.openEntry(name, needsZip64(file.get()));
    HashProvider hash;
    std::array<unsigned char, kBlockSize> block;
    std::size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        hash.update(block.data(), n);
        zip.write(block.data(), n);
    }
    if (std::ferror(file.get()))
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
        SignatureProvider signer(privateKeyFile_, privateKeyPassPhrase());
        signer.update(catalogText.data(), catalogText.size());
        return signer.sign();
    } catch (const CryptoException& e) {
        failCrypto(e, L"signing Quality Report catalog");
    }
}

void ReportPackage::writePack(const std::string& zipPath, const std::string& packPath) {
    StdioFile pack = openStdioFile(packPath, "wb");
    if (!pack)
        fail(ReportError::CannotCreatePack, kCannotCreatePack);
    const SecretPtr secret = writeHeaderAndSecret(pack.get());
    if (zipFailed_)
        fail(ReportError::CannotOpenZip, kCannotOpenZip);
    StdioFile zip = openStdioFile(zipPath, "rb");
    if (!zip)
        fail(ReportError::CannotOpenZip, kCannotOpenZip);
    encryptPayload(*secret, zip.get(), pack.get());
    if (std::fclose(pack.release()) != 0)
        fail(ReportError::CannotCreatePack, kCannotCreatePack);
}

ReportPackage::SecretPtr ReportPackage::writeHeaderAndSecret(std::FILE* packFile) const {
    try {
        auto secret = std::make_unique<SymmetricKey>();
        PublicEncriptionProvider serverKey(publicKeyFile_, publicKeyPassPhrase());
        std::vector<unsigned char> encrypted(static_cast<std::size_t>(serverKey.size()));
        serverKey.encrypt(secret->data(), static_cast<std::size_t>(secret->length()),
                          encrypted.data());
        const pack::Header header = pack::header(static_cast<std::uint32_t>(encrypted.size()));
        writeAll(packFile, header.data(), header.size());
        writeAll(packFile, encrypted.data(), encrypted.size());
        return secret;
    } catch (const CryptoException& e) {
        failCrypto(e, L"encripting symmetric secret");
    }
}

void ReportPackage::encryptPayload(const SymmetricKey& secret, std::FILE* zip, std::FILE* pack) {
    try {
        SymmetricEncriptionProvider cipher(secret, CipherMode::Cfb64);
        std::array<unsigned char, kBlockSize> in;
        std::array<unsigned char, kBlockSize> out;
        std::size_t n;
        while ((n = std::fread(in.data(), 1, in.size(), zip)) > 0) {
            cipher.encrypt(in.data(), n, out.data());
            writeAll(pack, out.data(), n);
        }
        if (std::ferror(zip))
            fail(ReportError::CannotOpenZip, kCannotOpenZip);
    } catch (const CryptoException& e) {
        // Blowfish-CFB does not fail on valid input; should the library fail anyway, the run
        // ends like every other packaging failure instead of leaving a half-written PACK file.
        failCrypto(e, L"encripting pack file");
    }
}

}  // namespace faultpost
