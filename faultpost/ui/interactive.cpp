/*
 * Both entry points check for a usable display before the application object is created, then load
 * the resources and the font mapping and run either one main dialog or the loop over pending
 * reports. Each returns 0 on every path, including when no display is found.
 */
#include "faultpost/ui/interactive.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "faultpost/flow/run.h"
#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/display_probe.h"
#include "faultpost/ui/main_dialog.h"
#include "faultpost/ui/offer_pending.h"
#include "faultpost/ui/resources.h"

namespace faultpost {

namespace {

// The toolkit aborts the process when it finds no display; check before starting it.
// `outcome` ends the one line that says why nothing was shown.
bool haveDisplay(const char* outcome) {
    auto getenv = [](const char* name) { return std::getenv(name); };
    if (!displayAvailable(getenv)) {
        std::fprintf(stderr,
                     "faultpost: no display to show the dialog on (set DISPLAY or "
                     "WAYLAND_DISPLAY); %s\n",
                     outcome);
        return false;
    }
    // The same check again, now passing displayServerAnswers, so a display that is named but does
    // not answer gets its own message.
    if (!displayAvailable(getenv, displayServerAnswers)) {
        std::fprintf(stderr,
                     "faultpost: the display server named by DISPLAY or WAYLAND_DISPLAY does not "
                     "answer; %s\n",
                     outcome);
        return false;
    }
    return true;
}

void startToolkit() {
    initResources();
    installFontMapping();
}

}  // namespace

int runDialog(MainDialog& dialog) {
    dialog.exec();
    return 0;
}

int runInteractive(const RunOptions& options, int argc, char** argv) {
    if (!haveDisplay("the report was left unchanged"))
        return 0;
    QApplication app(argc, argv);
    startToolkit();

    // A copy with silent cleared, so this path shows the dialog whatever the caller's options say.
    RunOptions interactive = options;
    interactive.silent = false;
    // Declared before the dialog so it is destroyed after it: the dialog's destructor joins this
    // run.
    Run run(interactive);
    MainDialog dialog(run);
    return runDialog(dialog);
}

int runOfferPending(int argc, char** argv) {
    if (!haveDisplay("no report was offered"))
        return 0;
    QApplication app(argc, argv);
    startToolkit();
    offerPendingReports(runDialog);
    return 0;
}

}  // namespace faultpost
