#include "faultpost/ui/interactive.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "faultpost/app/command_line.h"
#include "faultpost/app/fatal_error.h"
#include "faultpost/app/prepare_report.h"
#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/display_probe.h"
#include "faultpost/ui/main_dialog.h"
#include "faultpost/ui/message_box_display.h"
#include "faultpost/ui/resources.h"

namespace faultpost {

int runInteractive(int argc, char** argv) {
    auto getenv = [](const char* name) { return std::getenv(name); };
    if (!displayAvailable(getenv)) {
        std::fprintf(stderr,
                     "faultpost: no display to show the dialog on (set DISPLAY or "
                     "WAYLAND_DISPLAY); the report was left unchanged\n");
        return 0;
    }
    if (!displayAvailable(getenv, displayServerAnswers)) {
        std::fprintf(stderr,
                     "faultpost: the display server named by DISPLAY or WAYLAND_DISPLAY does not "
                     "answer; the report was left unchanged\n");
        return 0;
    }
    QApplication app(argc, argv);
    initResources();
    installFontMapping();

    MessageBoxDisplay boxes;
    setFatalErrorDisplay(&boxes);
    {
        MainDialog dialog([](RunHost& host) { return prepareReport(host); });
        if (commandLine().empty()) {
            setCommandLine(argc, argv);
        }
        dialog.silent = false;
        dialog.outputDir = runMode(commandLine()).outputDir;
        dialog.exec();
    }
    setFatalErrorDisplay(nullptr);
    return 0;
}

}  // namespace faultpost
