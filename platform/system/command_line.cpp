/*
 * Builds CLI::App objects whose help starts with the usage, and turns CLI11's parse exceptions
 * into output and an exit code. makeCommandLine installs the formatter and the help and version
 * flags. setUsage stores a synopsis in that formatter and does nothing on an App with another
 * formatter. parseCommandLine prints the help, the version, or the usage after an error.
 */
#include "platform/system/command_line.h"

#include <cstdio>

#include "platform/system/program_info.h"

namespace ostrel::sys {
namespace {

// CLI11's help with the usage first, in the lower-case form the programs have always printed,
// and the program's own synopsis in place of the generated one where it has one.
class UsageFirstFormatter : public CLI::Formatter {
  public:
    // This renames CLI11's "Usage" label to the lower-case form.
    UsageFirstFormatter() { label("Usage", "usage"); }

    void setUsage(std::string usage) { usage_ = std::move(usage); }

    // The synopsis belongs to the program; a subcommand's help gets CLI11's line for it.
    std::string usageLines(const CLI::App* app, const std::string& name) const {
        // Only the top-level App, once given a synopsis, prints it; subcommands fall back to
        // CLI11's line.
        if (app->get_parent() == nullptr && !usage_.empty())
            return usage_;
        return make_usage(app, name);
    }

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        // Sub mode is the form a subcommand takes inside the full help, so it gets the expanded
        // listing without the usage.
        if (mode == CLI::AppFormatMode::Sub)
            return make_expanded(app);
        // The order is usage, description, positionals, option groups, subcommands, then footer.
        std::string out = usageLines(app, name);
        if (const std::string description = make_description(app); !description.empty())
            out += "\n" + description;
        out += make_positionals(app);
        out += make_groups(app, mode);
        out += make_subcommands(app, mode);
        if (const std::string footer = make_footer(app); !footer.empty())
            out += "\n" + footer;
        return out;
    }

  private:
    std::string usage_;
};

std::shared_ptr<UsageFirstFormatter> formatterOf(const CLI::App& app) {
    // This is null when the App's formatter is not a UsageFirstFormatter, so callers check it
    // first.
    return std::dynamic_pointer_cast<UsageFirstFormatter>(app.get_formatter());
}

}  // namespace

std::unique_ptr<CLI::App> makeCommandLine(std::string_view program, std::string_view description) {
    auto app = std::make_unique<CLI::App>(std::string(description), std::string(program));
    app->formatter(std::make_shared<UsageFirstFormatter>());
    std::string version = versionLine(program);
    version.pop_back();  // CLI11 adds its own line feed
    app->set_help_flag("-h,--help", "Print this help and exit");
    app->set_version_flag("--version", version, "Print the program's name and version and exit");
    return app;
}

void setUsage(CLI::App& app, std::string usage) {
    if (const auto formatter = formatterOf(app))
        formatter->setUsage(std::move(usage));
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    int usageExitCode) {
    try {
        // nullopt tells the caller to go on with the parsed options.
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
    } catch (const CLI::CallForAllHelp&) {
        // This is the help with every subcommand expanded.
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    } catch (const CLI::CallForVersion& version) {
        std::fprintf(stdout, "%s\n", version.what());
    } catch (const CLI::ParseError& error) {
        const auto formatter = formatterOf(app);
        // Without this formatter, the whole help stands in for the usage lines.
        const std::string usage =
            formatter ? formatter->usageLines(&app, app.get_name()) : app.help();
        // No line feed is added here; the usage text ends the message with its own.
        std::fprintf(stderr, "%s: %s; %s", app.get_name().c_str(), error.what(), usage.c_str());
        return usageExitCode;
    }
    // Stdout is flushed so the help or version is out before the program exits with 0.
    std::fflush(stdout);
    return 0;
}

}  // namespace ostrel::sys
