/*
 * Maps a command-line argument to a help or version request and prints the answer on stdout,
 * returning exit code 0 so the caller can stop; for None it returns nothing and the caller goes
 * on.
 */
#include "platform/system/program_info.h"

#include <cstdio>

#include "ostrel/build_settings.h"

namespace ostrel::sys {

InfoRequest infoRequest(std::string_view argument) {
    if (argument == "--help")
        return InfoRequest::Help;
    if (argument == "--version")
        return InfoRequest::Version;
    return InfoRequest::None;
}

std::string versionLine(std::string_view program) {
    return std::string(program) + " " + build::kVersion + "\n";
}

std::optional<int> answerInfoRequest(InfoRequest request, std::string_view program,
                                     std::string_view usage) {
    switch (request) {
        case InfoRequest::Help:
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            break;
        case InfoRequest::Version:
            std::fputs(versionLine(program).c_str(), stdout);
            break;
        case InfoRequest::None:
            return std::nullopt;
    }
    // Flushing here gets the answer out before the caller exits with the returned code.
    std::fflush(stdout);
    return 0;
}

}  // namespace ostrel::sys
