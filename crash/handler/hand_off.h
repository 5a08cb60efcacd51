// Starting faultpost on a fresh report, detached from the crashed process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ostrel::crash {

enum class FaultpostRun { Silent, Interactive };

// $OSTREL_FAULTPOST, else faultpost beside this program, else the installed one.
std::string faultpostPath();

// Silent for root and service accounts and for a process without a display (neither DISPLAY nor
// WAYLAND_DISPLAY in its environment); interactive otherwise.
FaultpostRun chooseRun(bool serviceAccount, const std::vector<std::string>& processEnvironment);

// The environment (NAME=value entries) with a UTF-8 LC_CTYPE where the locale it selects has
// another charset, the other categories (messages, formats) as they were. faultpost reads its
// arguments and names its files in the locale's charset, and the report names and folders it is
// handed are UTF-8, whatever the crashed process's locale. Unchanged where the C library has no
// UTF-8 locale to switch to.
std::vector<std::string> withUtf8Charset(std::vector<std::string> env);

// faultpost's command line: `faultpost REPORT FOLDER [silent]`.
std::vector<std::string> faultpostArguments(const std::string& faultpost, const std::string& report,
                                            const std::string& folder, FaultpostRun run);

// faultpost's environment: `own` (this program's) without display variables, and for an
// interactive run the crashed process's display variables; either run a UTF-8 charset
// (withUtf8Charset).
std::vector<std::string> faultpostEnvironment(FaultpostRun run, const std::vector<std::string>& own,
                                              const std::vector<std::string>& processEnvironment);

// Starts faultpost with those arguments and that environment (`own` being this program's) in a
// session of its own with its standard streams on /dev/null. Returns once faultpost has started;
// throws CaptureError(HandOff) when it cannot be.
void startFaultpost(const std::string& faultpost, const std::string& report,
                    const std::string& folder, FaultpostRun run,
                    const std::vector<std::string>& processEnvironment);

}  // namespace ostrel::crash
