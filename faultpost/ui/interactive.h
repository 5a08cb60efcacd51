// The interactive run of faultpost: the main dialog with its packaging worker.
#pragma once

namespace faultpost {

// Runs the interactive run for the given command line (argv[1] report name, argv[2] output
// folder). Without a display it writes one line on stderr, leaves the report untouched and
// returns 0. Returns the process exit code (always 0); fatal errors end the process itself.
int runInteractive(int argc, char** argv);

}  // namespace faultpost
