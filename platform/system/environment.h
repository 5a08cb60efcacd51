// Environment variables that choose which files this process reads or writes, or which program it
// runs: tests and developers point them elsewhere.
#pragma once

#include <optional>
#include <string>

namespace ostrel::sys {

// The value of `name` when it is set and not empty. A process started with raised rights (setuid,
// setgid, or file capabilities) gets none: its environment comes from a less trusted caller, who
// must not choose the files it writes or the programs it runs.
std::optional<std::string> pathOverride(const char* name);

}  // namespace ostrel::sys
