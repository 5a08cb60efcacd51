#include "platform/system/command_line.h"

#include <cstdio>

#include "platform/system/program_info.h"

namespace ostrel::sys {

std::unique_ptr<CLI::App> makeCommandLine(std::string_view program, std::string_view description) {
    auto app = std::make_unique<CLI::App>(std::string(description), std::string(program));
    std::string version = versionLine(program);
    version.pop_back();  // CLI11 adds its own line feed
    app->set_help_flag("-h,--help", "Print this help and exit");
    app->set_version_flag("--version", version, "Print the program's version and exit");
    return app;
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    int usageExitCode) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    } catch (const CLI::CallForVersion& version) {
        std::fprintf(stdout, "%s\n", version.what());
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", app.get_name().c_str(),
                     error.what(), app.get_name().c_str());
        return usageExitCode;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace ostrel::sys
