// faultpost REPORT [OUTPUT_DIR] [silent] | --pending | --offer-pending | --clean | --help |
//           --version
// The program's entry: parses the command line once and hands the options to the command, the
// silent run or the dialogs. The runs end every failure themselves with one message and exit
// code 0.
#include <cstdio>

#include "faultpost/flow/run_options.h"
#include "faultpost/flow/silent_run.h"
#include "faultpost/pending/pending_commands.h"
#include "faultpost/ui/interactive.h"
#include "platform/system/program_info.h"
#include "platform/text/charset.h"

int main(int argc, char** argv) {
    // Answered before anything is read or written; no report is realistically named so, and
    // every other first argument keeps naming the report.
    if (argc >= 2) {
        const auto request = ostrel::sys::infoRequest(argv[1]);
        if (const auto code =
                ostrel::sys::answerInfoRequest(request, "faultpost", faultpost::kUsage))
            return *code;
    }
    ostrel::text::initLocale();
    const faultpost::RunOptions options = faultpost::parseCommandLine(argc, argv);
    switch (options.command) {
        case faultpost::RunCommand::ListPending:
            return faultpost::listPending(stdout, stderr);
        case faultpost::RunCommand::Clean:
            return faultpost::cleanReports(stdout, stderr);
        case faultpost::RunCommand::OfferPending:
            return faultpost::runOfferPending(argc, argv);
        case faultpost::RunCommand::Report:
            break;
    }
    if (options.silent) {
        // No window, no GUI library initialised: the silent run works without a display.
        return faultpost::runSilent(options);
    }
    return faultpost::runInteractive(options, argc, argv);
}
