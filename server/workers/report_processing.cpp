/*
 * Turns the processing library's result into the record the store keeps, and builds the Processor
 * the workers call. libraryProcessor copies the settings' keys and symbol sources into a base
 * request once. Each job then copies that base, fills in only its pack path and output folder,
 * calls processReport, and converts the result with stored.
 */
#include "report_processing.h"

#include "server/process/process_report.h"

namespace ostrel::server {
namespace {

ReportOutcome storedOutcome(Outcome outcome) {
    switch (outcome) {
    case Outcome::Verified: return ReportOutcome::Verified;
    case Outcome::Rejected: return ReportOutcome::Rejected;
    case Outcome::Failed: return ReportOutcome::Failed;
    }
    // Reached only if outcome holds a value outside the listed enumerators; such a value is stored
    // as Failed.
    return ReportOutcome::Failed;
}

ProcessedReport stored(const ProcessResult& result) {
    ProcessedReport report;
    report.outcome = storedOutcome(result.outcome);
    report.reason = result.reason;
    report.unique = result.unique;
    report.lk = result.lk;
    report.product = result.product;
    for (const auto& file : result.files)
        report.files.push_back({file.name, file.size, file.sha1});
    report.signal = result.crash.signal;
    report.signalCode = result.crash.code;
    // A crash with no fault address is stored as address 0.
    report.faultAddress = result.crash.address.value_or(0);
    for (const auto& thread : result.threads) {
        StoredThread kept{thread.tid, thread.crashed, {}};
        for (const auto& frame : thread.frames)
            kept.frames.push_back({frame.module, frame.moduleOffset, frame.function, frame.sourceFile,
                                    frame.sourceLine});
        // topFrames comes from the first thread marked crashed; any later crashed thread leaves it
        // unchanged.
        if (thread.crashed && report.topFrames.empty())
            report.topFrames = topFramesOf(kept.frames);
        report.threads.push_back(std::move(kept));
    }
    for (const auto& module : result.modules)
        report.modules.push_back({module.path, module.buildId, module.symbols == SymbolStatus::Found});
    report.signature = result.signature;
    return report;
}

}  // namespace

Processor libraryProcessor(const ServerSettings& settings) {
    ProcessRequest base;
    base.keys = {settings.serverKey, settings.serverKeyPassphraseFile, settings.productKey,
                 settings.cipherIvHex};
    base.symbols.symbolsDir = settings.symbolsDir;
    base.symbols.debuginfodUrls = settings.debuginfodUrls;
    base.symbols.debuginfodCacheDir = settings.stateDir + "/debuginfod-cache";
    // The lambda captures base by value, so the returned Processor does not depend on settings
    // staying alive.
    return [base](const ProcessJob& job) {
        ProcessRequest request = base;
        request.packPath = job.packPath;
        request.outputDir = job.outputDir;
        return stored(processReport(request));
    };
}

}  // namespace ostrel::server
