#include "server/process/process_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/unique_fd.h"

namespace ostrel::server {

namespace {

ProcessResult failedWith(std::string reason) {
    ProcessResult result;
    result.outcome = Outcome::Failed;
    result.reason = std::move(reason);
    return result;
}

// The output folder: made private when missing; an existing one must be a real folder of this
// account (never a link to elsewhere), and is made private too.
std::string prepareOutputDir(const std::string& dir) {
    if (dir.empty())
        return "no folder for the report's files";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + dir + ": " + std::strerror(errno);
    const sys::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return dir + " is not a folder";
    if (st.st_uid != ::geteuid())
        return dir + " belongs to another account";
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        return "cannot make " + dir + " private: " + std::strerror(errno);
    return "";
}

}  // namespace

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Verified:
        return "verified";
    case Outcome::Rejected:
        return "rejected";
    case Outcome::Failed:
        break;
    }
    return "failed";
}

const char* symbolStatusName(SymbolStatus status) {
    switch (status) {
    case SymbolStatus::Found:
        return "found";
    case SymbolStatus::Missing:
        return "missing";
    case SymbolStatus::Unused:
        break;
    }
    return "unused";
}

ProcessResult processReport(const ProcessRequest& request) {
    if (const std::string problem = prepareOutputDir(request.outputDir); !problem.empty())
        return failedWith(problem);
    // Without its own cache the client would write under $HOME, which a service does not have.
    if (!request.symbols.debuginfodUrls.empty() && request.symbols.debuginfodCacheDir.empty())
        return failedWith("debuginfod servers are set but no folder for their cache");
    // Verification and walk both run in this child; the walk maps the dump (one entry) and runs
    // in a child of its own that the child's address-space bound must leave room for.
    const ReaderLimits& limits = request.limits;
    const std::uint64_t room = limits.maxTotalBytes + limits.walkMemoryBytes;
    try {
        return parseResult(runBounded("the report's processing", limits, room,
                                      [&] { return serializeResult(verifyAndWalk(request)); }));
    } catch (const ProcessError& e) {
        return failedWith(e.what());
    }
}

}  // namespace ostrel::server
