#include "faultpost/report/configuration.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_package.h"
#include "platform/syslog/product_event.h"
#include "platform/text/utf.h"

namespace faultpost {

void Report::package(const std::wstring& zipName, const std::wstring& outputDir) {
    const std::wstring publicKeyFile = keyFile(KeyFile::ReportServerPublic);
    const std::wstring privateKeyFile = keyFile(KeyFile::ProductPrivate);
    ReportPackage package(name_, privateKeyFile, publicKeyFile, distributionTag());
    for (const auto& [path, digest] : files_)
        package.append(path, digest);

    const std::wstring folder = outputDir.empty() ? defaultOutputFolder() : outputDir;
    zipPath_ = folder + L"/" + zipName;
    packPath_ = zipPath_ + L".pack";
    // A failed build leaves nothing behind itself; it never touches an entry it did not write.
    package.build(zipPath_, packPath_);
    ostrel::syslog::sendProductEvent(
        ostrel::syslog::Severity::Error,
        ostrel::text::toUtf8(L"OSTREL encountered a problem and needed to close, a crash dump "
                             L"has been stored in the file: " +
                             zipPath_));
}

}  // namespace faultpost
