#include "platform/registry/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/registry/account_folders.h"
#include "platform/system/environment.h"

namespace ostrel::registry {
namespace {

// Every variable read here picks a hive file, so none is taken in a process with raised rights.
std::string env(const char* name) {
    return ostrel::sys::pathOverride(name).value_or(std::string());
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
    // A service account's home is rarely its own to write; its hive lies in its own folder.
    if (runsAsOwnFolderAccount()) {
        if (const auto own = ownAccountFolder())
            return *own + "/" + kAccountHiveName;
        return "/dev/null/" + std::string(kAccountHiveName);  // no folder: no hive, never a shared one
    }
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty())
        config = homeDir() + "/.config";
    return config + "/ostrel/user.hive";
}

}  // namespace ostrel::registry
