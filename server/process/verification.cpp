#include "server/process/verification.h"

#include <memory>
#include <utility>

#include "platform/text/utf.h"
#include "server/process/debuginfod_source.h"
#include "server/process/process_report.h"
#include "verify/bounded_walk.h"
#include "verify/inspect_error.h"
#include "verify/pack_inspector.h"
#include "verify/package_stacks.h"
#include "verify/stack_error.h"

namespace ostrel::server {

namespace pi = ostrel::verify;

namespace {

pi::InspectOptions inspectOptions(const ProcessRequest& request) {
    pi::InspectOptions options;
    options.packPath = request.packPath;
    options.serverKey = request.keys.serverKey;
    options.serverKeyPassphraseFile = request.keys.serverKeyPassphraseFile;
    options.productKey = request.keys.productKey;
    options.ivHex = request.keys.cipherIvHex;
    options.extractDir = request.outputDir;
    // The report's own private folder: each entry is inflated once, appearing only if verified.
    options.extraction = pi::Extraction::WhileVerifying;
    options.limits = request.limits;
    return options;
}

pi::SymbolSearch symbolSearch(const SymbolSources& sources) {
    pi::SymbolSearch search;
    search.symbolsDir = sources.symbolsDir;
    if (sources.debuginfodUrls.empty())
        return search;
    // Shared by the copies the walk makes of the search; the client itself is made (and its
    // servers asked) only in the walk's child process.
    auto source = std::make_shared<DebuginfodSource>(DebuginfodSettings{
        sources.debuginfodUrls, sources.debuginfodCacheDir, sources.debuginfodTimeoutSeconds,
        sources.debuginfodMaxBytes});
    search.fetch = [source](const std::string& buildId, pi::SymbolSearch::Wanted wanted) {
        return source->find(buildId, wanted == pi::SymbolSearch::Wanted::Executable
                                         ? DebuginfodFile::Executable
                                         : DebuginfodFile::DebugInfo);
    };
    return search;
}

SymbolStatus statusOf(pi::SymbolLookup lookup) {
    switch (lookup) {
    case pi::SymbolLookup::Found:
        return SymbolStatus::Found;
    case pi::SymbolLookup::Missing:
        return SymbolStatus::Missing;
    case pi::SymbolLookup::Unused:
        break;
    }
    return SymbolStatus::Unused;
}

Frame frameOf(const pi::StackFrame& from) {
    return Frame{from.number,         from.address,          from.module,
                 from.moduleOffset,   from.function,         from.functionOffset,
                 from.sourceFile,     from.sourceLine,       from.signalTrampoline};
}

void takeStacks(const pi::StackReport& stacks, ProcessResult& result) {
    result.crash = CrashReason{stacks.signal.number, stacks.signal.name, stacks.signal.code,
                               stacks.signal.codeName, stacks.signal.address};
    for (const pi::ThreadStack& thread : stacks.threads) {
        Thread& to = result.threads.emplace_back();
        to.tid = thread.tid;
        to.crashed = thread.crashed;
        to.unwindError = thread.unwindError;
        for (const pi::StackFrame& frame : thread.frames)
            to.frames.push_back(frameOf(frame));
    }
    for (const pi::ModuleSymbols& module : stacks.modules)
        result.modules.push_back({module.path, module.buildId, statusOf(module.symbols)});
    result.dumpTruncated = stacks.dumpTruncated;
    result.signature = stacks.signature;
}

void takeVerified(const pi::InspectResult& verified, ProcessResult& result) {
    result.unique = verified.unique;
    result.lk = verified.lk;
    result.product = verified.product;
    for (const pi::InspectedFile& file : verified.files)
        result.files.push_back({file.name, file.size, file.hash, file.extractedTo});
}

}  // namespace

ProcessResult verifyAndWalk(const ProcessRequest& request) {
    ProcessResult result;
    try {
        const pi::PackageStacks inspected =
            pi::inspectWithStacks(inspectOptions(request), symbolSearch(request.symbols));
        takeVerified(inspected.verified, result);
        if (!inspected.stackError.empty()) {
            result.outcome = Outcome::Failed;
            result.reason = inspected.stackError;
            return result;
        }
        takeStacks(inspected.stacks, result);
        result.outcome = Outcome::Verified;
    } catch (const pi::StackError& e) {
        result.outcome = Outcome::Failed;
        result.reason = e.what();
    } catch (const pi::InspectError& e) {
        // Only a package shown not to be authentic is rejected; one that stopped at a bound or
        // at a fault of this side is unfinished, and may be read again.
        const bool notAuthentic = pi::verdictOf(e.code()) == pi::InspectVerdict::NotAuthentic;
        result.outcome = notAuthentic ? Outcome::Rejected : Outcome::Failed;
        result.reason = e.what();
    }
    return result;
}

std::string runBounded(const std::string& task, const ReaderLimits& limits,
                       std::uint64_t mappedBytes, const std::function<std::string()>& work) {
    try {
        return pi::runBoundedTask(task, limits, mappedBytes, work);
    } catch (const pi::StackError& e) {
        throw ProcessError(ProcessErrorCode::Unfinished, text::fromUtf8(e.what()));
    }
}

}  // namespace ostrel::server
