// faultpost REPORT [OUTPUT_DIR] [silent]
#include <cstdio>

#include "faultpost/app/command_line.h"
#include "faultpost/app/prepare_report.h"
#include "faultpost/app/run_host.h"
#include "faultpost/report/report.h"
#include "platform/text/charset.h"
#ifdef FAULTPOST_WITH_UI
#include "faultpost/ui/interactive.h"
#endif

int main(int argc, char** argv) {
    ostrel::text::initLocale();
    faultpost::setCommandLine(argc, argv);
    const faultpost::RunMode mode = faultpost::runMode(faultpost::commandLine());
    if (mode.silent) {
        // No window, no GUI library initialised: the silent run works without a display.
        faultpost::RunHost host;
        host.silent = true;
        host.outputDir = mode.outputDir;
        return faultpost::prepareReport(host);
    }
#ifdef FAULTPOST_WITH_UI
    return faultpost::runInteractive(argc, argv);
#else
    std::fputs("faultpost: this build has no dialogs; only the silent run is available\n", stderr);
    return 0;
#endif
}
