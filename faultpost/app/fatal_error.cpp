#include "faultpost/app/fatal_error.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "faultpost/ui/event_log.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {
std::atomic<FatalErrorDisplay*> installed{nullptr};

void writeLine(const std::wstring& text) {
    const std::string line = ostrel::text::toLocal(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}
}  // namespace

void setFatalErrorDisplay(FatalErrorDisplay* display) {
    installed.store(display);
}

void fatalExit(bool silent, const std::wstring& text, FatalIcon icon) {
    if (silent) {
        // Exit code 0 and no window: without this trace a silent failure would look exactly
        // like a success.
        writeLine(text);
        logEvent(Error, text);
    } else if (FatalErrorDisplay* display = installed.load()) {
        display->show(text, icon);
    } else {
        writeLine(text);
    }
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace faultpost
