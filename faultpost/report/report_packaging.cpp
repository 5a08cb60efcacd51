#include <unistd.h>

#include "faultpost/eventlog/event_log.h"
#include "faultpost/report/configuration.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_package.h"
#include "platform/text/charset.h"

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
    try {
        package.build(zipPath_, packPath_);
        logEvent(EventSeverity::Error,
                 L"OSTREL encountered a problem and needed to close, a crash dump has been "
                 L"stored in the file: " +
                     zipPath_);
    } catch (...) {
        // Neither a partial package nor a partial PACK file may stay behind. unlink, not
        // remove: a folder that happens to carry the name is not ours to delete.
        ::unlink(ostrel::text::toLocal(packPath_).c_str());
        ::unlink(ostrel::text::toLocal(zipPath_).c_str());
        throw;
    }
}

}  // namespace faultpost
