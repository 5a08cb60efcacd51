// Starting faultpost on a fresh report, detached from the crashed process.
#pragma once

#include <sys/types.h>

#include <string>

namespace ostrel::crash {

enum class FaultpostRun { Silent, Interactive };

// $OSTREL_FAULTPOST, else faultpost beside this program, else the installed one.
std::string faultpostPath();

// Silent for root and service accounts and for a process without a display (neither DISPLAY nor
// WAYLAND_DISPLAY in its environment); interactive otherwise.
FaultpostRun chooseRun(bool serviceAccount, const std::string& processEnvironment);

// Starts `faultpost REPORT FOLDER [silent]` in a session of its own with its standard streams on
// /dev/null; an interactive run gets the crashed process's display variables. Returns once
// faultpost has started; throws CaptureError(HandOff) when it cannot be.
void startFaultpost(const std::string& faultpost, const std::string& report,
                    const std::string& folder, FaultpostRun run,
                    const std::string& processEnvironment);

}  // namespace ostrel::crash
