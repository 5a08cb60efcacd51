// The fatal-error convention: show the text (unless silent), then end the process with exit code 0.
#pragma once

#include <string>

namespace faultpost {

enum class FatalIcon { Error, None };

// How a fatal error is shown: the message box of the interactive run. Installed by the UI.
class FatalErrorDisplay {
  public:
    virtual ~FatalErrorDisplay() = default;
    // Shows the text unchanged and returns when the user has dismissed it. May be called from
    // any thread.
    virtual void show(const std::wstring& text, FatalIcon icon) = 0;
};

// Installs the display used by interactive runs (none installed: one line on stderr).
void setFatalErrorDisplay(FatalErrorDisplay* display);

// Shows the text unless silent; a silent run writes it to stderr and logs it with severity Error
// instead. Then ends the process with exit code 0, whichever thread calls it.
[[noreturn]] void fatalExit(bool silent, const std::wstring& text, FatalIcon icon);

}  // namespace faultpost
