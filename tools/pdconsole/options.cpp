/*
 * Builds pdconsole's command-line parser with CLI11 and binds each option straight into an Options
 * value held by reference, so that value must outlive the parse. Numbers go through parseDecimal
 * inside option callbacks, and bad text raises a ValidationError that names the option. A final
 * callback runs after every option has been read and checks the combinations. --export and
 * --import each replace the whole transfer request and cannot be given together.
 */
#include "tools/pdconsole/options.h"

#include <charconv>
#include <vector>

#include "platform/system/command_line.h"

namespace tools::pdconsole {
namespace {

constexpr const char* kUsage =
    "usage: pdconsole [--module PATH] --list-configs\n"
    "       pdconsole [--module PATH] --category N --app ID [--extra TEXT]\n"
    "                 [--type TEXT] [--click URL]... [--save] [--dump] [--screenshot FILE]\n"
    "       pdconsole [--module PATH] --export SRC DST\n"
    "       pdconsole [--module PATH] --import SRC DST METHOD\n"
    "       pdconsole [--module PATH]            (console window)\n"
    "       pdconsole --help | --version\n";

// A whole decimal number, as the console's categories and import methods are written; no sign
// prefix, blanks or other bases.
bool parseDecimal(const std::string& text, int& out) {
    // Succeeds only if the whole text is consumed: "12" gives 12, while "12a", "" and values out
    // of int's range fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

void addPageOptions(CLI::App& app, PageScript& page) {
    app.add_option("--type", page.type, "Replace the documentation as typing would")
        ->type_name("TEXT");
    // Each occurrence takes one URL and all are kept in order, e.g. --click a --click b gives a
    // then b.
    app.add_option("--click", page.clicks,
                   "A link click on URL (such as gpnl:execute_command:17); may be repeated")
        ->type_name("URL")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--save", page.save, "Save the pane");
    app.add_flag("--dump", page.dump,
                 "Print one JSON object with the page's texts and \"modified\"");
    app.add_option("--screenshot", page.screenshot, "Write a PNG of the pane once its filled page is painted")
        ->type_name("FILE");
}

void addXportOptions(CLI::App& app, XportRequest& xport) {
    // One copy a run: --export and --import exclude each other.
    CLI::Option* exportOption = app.add_option_function<std::vector<std::string>>(
           "--export",
           [&xport](const std::vector<std::string>& values) {
               // expected(2) guarantees two values here; the method is unused for export and is
               // left at 0.
               xport = {XportRequest::Kind::Export, values.at(0), values.at(1), 0};
           },
           "Copy a profile's documentation through the plug-in's IPDXport::Export")
        ->option_text("SRC DST")
        ->expected(2);
    app.add_option_function<std::vector<std::string>>(
           "--import",
           [&xport](const std::vector<std::string>& values) {
               XportRequest request{XportRequest::Kind::Import, values.at(0), values.at(1), 0};
               // A method that is not a whole decimal number rejects the command line instead of
               // passing on a made-up value.
               if (!parseDecimal(values.at(2), request.method))
                   throw CLI::ValidationError("--import", "bad import method: " + values.at(2));
               xport = request;
           },
           "Copy a profile's documentation through the plug-in's IPDXport::Import")
        ->option_text("SRC DST METHOD")
        ->expected(3)
        ->excludes(exportOption);
}

}  // namespace

std::unique_ptr<CLI::App> makeCommandLine(Options& options) {
    auto app = ostrel::sys::makeCommandLine(
        "pdconsole", "The stand-in OSTREL policy console hosting the homepane plug-in. Page "
                     "steps run once the page is filled, in the order --type, --click, --save, "
                     "--dump, --screenshot.");
    ostrel::sys::setUsage(*app, kUsage);
    app->add_option("--module", options.modulePath,
                    "Load this module directly and skip the registry")
        ->type_name("PATH");
    app->add_flag("--list-configs", options.listConfigs,
                  "Print the plug-in's configurations, one line each; needs no display");
    // A callback is used, so the optional category is set only when the text is a valid number.
    app->add_option_function<std::string>(
           "--category",
           [&options](const std::string& value) {
               int category = 0;
               if (!parseDecimal(value, category))
                   throw CLI::ValidationError("--category", "not a number: " + value);
               options.category = category;
           },
           "The node's category: with --app, show that node, run the page steps and exit")
        ->type_name("N");
    app->add_option("--app", options.app, "The node's object identifier")->type_name("ID");
    app->add_option("--extra", options.extra, "The node's extra data")->type_name("TEXT");
    addPageOptions(*app, options.page);
    addXportOptions(*app, options.xport);
    app->callback([&options] {
        // scripted() holds when either option is present, so giving only one of them fails here.
        if (options.scripted() && (!options.category || !options.app))
            throw CLI::ValidationError("--category and --app go together");
        // Page steps have nothing to act on without a scripted run, so asking for them alone is
        // rejected.
        if (options.page.any() && !options.scripted())
            throw CLI::ValidationError("page steps need --category and --app");
    });
    return app;
}

}  // namespace tools::pdconsole
