/*
 * Walks /proc and reads each process's stat line, keeping the pids whose parent field matches and
 * whose state is not Z.
 */
#include "tests/support/processes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ostrel::test {

std::vector<pid_t> livingChildrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit entries are processes; others such as self or sys are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": the name may hold spaces, so count from its end.
        const auto close = line.rfind(')');
        // A process that ends between the listing and the read gives an empty line, which rfind
        // rejects here.
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z')
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

}  // namespace ostrel::test
