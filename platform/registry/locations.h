// Where the hive files live.
#pragma once

#include <string>

namespace ostrel::registry {

// $OSTREL_MACHINE_HIVE, else /var/lib/ostrel/machine.hive.
std::string machineHivePath();
// $OSTREL_USER_HIVE, else "user.hive" in a service account's own folder (ownAccountFolder()),
// else ${XDG_CONFIG_HOME:-$HOME/.config}/ostrel/user.hive.
std::string userHivePath();

}  // namespace ostrel::registry
