/*
 * Report::package gives a ReportPackage the report's name, the product private key file, the
 * report server public key file and the distribution tag, then every collected file with its
 * expected digest, and builds the zip and PACK file. The product error event naming the zip is
 * sent only after build returns, so a ReportException from build skips it.
 */
#include "faultpost/report/configuration.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_package.h"
#include "platform/syslog/product_event.h"
#include "platform/text/utf.h"

namespace faultpost {

void Report::package(const std::string& zipName, const std::string& outputDir) {
    const std::wstring publicKeyFile = keyFile(KeyFile::ReportServerPublic);
    const std::wstring privateKeyFile = keyFile(KeyFile::ProductPrivate);
    ReportPackage package(name_, privateKeyFile, publicKeyFile, distributionTag());
    for (const auto& [path, digest] : files_)
        package.append(path, digest);

    // An empty outputDir falls back to the default output folder, converted to UTF-8; for example
    // folder "out" and zipName "r.zip" give "out/r.zip" and "out/r.zip.pack".
    const std::string folder =
        outputDir.empty() ? ostrel::text::toUtf8(defaultOutputFolder()) : outputDir;
    zipPath_ = folder + "/" + zipName;
    packPath_ = zipPath_ + ".pack";
    // A failed build leaves nothing behind itself; it never touches an entry it did not write.
    package.build(zipPath_, packPath_);
    ostrel::syslog::sendProductEvent(
        ostrel::syslog::Severity::Error,
        "OSTREL encountered a problem and needed to close, a crash dump has been stored in the "
        "file: " +
            zipPath_);
}

}  // namespace faultpost
