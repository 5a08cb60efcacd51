#include "platform/registry/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ostrel::registry {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string homeDir() {
    std::string home = env("HOME");
    if (!home.empty())
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
        return pw.pw_dir;
    return "/";
}

}  // namespace

std::string machineHivePath() {
    std::string p = env("OSTREL_MACHINE_HIVE");
    return p.empty() ? "/var/lib/ostrel/machine.hive" : p;
}

std::string userHivePath() {
    std::string p = env("OSTREL_USER_HIVE");
    if (!p.empty())
        return p;
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty())
        config = homeDir() + "/.config";
    return config + "/ostrel/user.hive";
}

}  // namespace ostrel::registry
