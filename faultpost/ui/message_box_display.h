// The fatal-error box of the interactive run.
#pragma once

#include <string>

#include "faultpost/flow/run_failure.h"

namespace faultpost {

inline constexpr char kFatalErrorCaption[] = "OSTREL - Fatal Error";

// Shows a message box without owner, caption "OSTREL - Fatal Error", one OK button, the text as
// plain text exactly as given. Called from another thread, it hands the box to the application's
// thread and waits there until the user has closed it.
class MessageBoxDisplay {
  public:
    // Returns when the user has dismissed the box. May be called from any thread.
    void show(const std::wstring& text, FatalIcon icon);
};

}  // namespace faultpost
