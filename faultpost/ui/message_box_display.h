// The fatal-error box of the interactive run.
#pragma once

#include <string>

#include "faultpost/app/fatal_error.h"

namespace faultpost {

inline constexpr char kFatalErrorCaption[] = "OSTREL - Fatal Error";

// Shows a message box without owner, caption "OSTREL - Fatal Error", one OK button, the text as
// plain text exactly as given. Called from another thread, it hands the box to the application's
// thread and waits there until the user has closed it.
class MessageBoxDisplay : public FatalErrorDisplay {
  public:
    void show(const std::wstring& text, FatalIcon icon) override;
};

}  // namespace faultpost
