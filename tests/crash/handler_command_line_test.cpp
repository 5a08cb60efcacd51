// ostrel-crash-handler's command line: what the hook writes is read back whole, anything else
// ends with the usage exit code before a process is touched.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crash/handler/handler_command_line.h"

namespace {

using ostrel::crash::HandlerOptions;

std::optional<int> parse(std::vector<const char*> args, HandlerOptions& options) {
    args.insert(args.begin(), "ostrel-crash-handler");
    return ostrel::crash::parseHandlerCommandLine(static_cast<int>(args.size()), args.data(),
                                                  options);
}

TEST(HandlerCommandLine, ReadsWhatTheHookWrites) {
    struct Case {
        std::vector<const char*> args;
        pid_t pid, tid;
        int signal, channel;
        std::string component;
    };
    const Case cases[] = {
        {{"--pid", "120", "--tid", "121", "--signal", "11"}, 120, 121, 11, -1, ""},
        {{"--pid", "7", "--tid", "7", "--signal", "6", "--component", "Policy Console", "--channel",
          "3"},
         7,
         7,
         6,
         3,
         "Policy Console"},
        {{"--pid", "7", "--tid", "7", "--signal", "64", "--channel", "0"}, 7, 7, 64, 0, ""},
        // A component may call itself anything, an option's name too.
        {{"--pid", "7", "--tid", "8", "--signal", "5", "--component", "--channel"},
         7,
         8,
         5,
         -1,
         "--channel"},
        {{"--pid", "7", "--tid", "8", "--signal", "5", "--component", "-x", "--channel", "9"},
         7,
         8,
         5,
         9,
         "-x"},
    };
    for (const Case& c : cases) {
        HandlerOptions options;
        const std::string what = c.args.size() > 7 ? c.args[7] : "";
        EXPECT_EQ(parse(c.args, options), std::nullopt) << what;
        EXPECT_EQ(options.request.pid, c.pid) << what;
        EXPECT_EQ(options.request.tid, c.tid) << what;
        EXPECT_EQ(options.request.signal, c.signal) << what;
        EXPECT_EQ(options.channel, c.channel) << what;
        EXPECT_EQ(options.request.component, c.component) << what;
    }
}

TEST(HandlerCommandLine, AnythingElseIsAUsageError) {
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--pid", "7", "--tid", "7"},
        {"--pid", "7", "--signal", "11"},
        {"--tid", "7", "--signal", "11"},
        {"--pid", "0", "--tid", "7", "--signal", "11"},
        {"--pid", "-7", "--tid", "7", "--signal", "11"},
        {"--pid", "7x", "--tid", "7", "--signal", "11"},
        {"--pid", "4294967303", "--tid", "7", "--signal", "11"},
        {"--pid", "7", "--tid", "0", "--signal", "11"},
        {"--pid", "7", "--tid", "7", "--signal", "0"},
        {"--pid", "7", "--tid", "7", "--signal", "65"},
        {"--pid", "7", "--tid", "7", "--signal", "11", "--channel", "-1"},
        {"--pid", "7", "--tid", "7", "--signal", "11", "--channel"},
        {"--pid", "7", "--tid", "7", "--signal", "11", "--frame", "1"},
        {"--pid", "7", "--tid", "7", "--signal", "11", "leftover"},
    };
    for (const auto& args : cases) {
        std::string what;
        for (const char* arg : args)
            what += std::string(arg) + " ";
        HandlerOptions options;
        EXPECT_EQ(parse(args, options), ostrel::crash::kExitUsage) << what;
    }
}

TEST(HandlerCommandLine, HelpAndVersionEndWithoutACapture) {
    for (const char* option : {"--help", "-h", "--version"}) {
        HandlerOptions options;
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse({option}, options), 0) << option;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ostrel-crash-handler"), std::string::npos) << option;
    }
    HandlerOptions options;
    testing::internal::CaptureStdout();
    parse({"--help"}, options);
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char* line :
         {"--pid PID", "--tid TID", "--signal SIGNAL", "--component NAME", "--channel FD"})
        EXPECT_NE(help.find(line), std::string::npos) << line << " in\n" << help;
}

}  // namespace
