// Prints, one "name=value" line each, the paths this build's programs take from their environment:
// the hives, the profile database, the system-log socket, the program a crash is handed to, and
// an ordinary account's crash folder.
#include <cstdio>
#include <string>

#include "admin_protocol/profile_store.h"
#include "crash/handler/crash_folder.h"
#include "crash/handler/hand_off.h"
#include "platform/registry/locations.h"
#include "platform/syslog/syslog_writer.h"

int main() {
    const auto print = [](const char* name, const std::string& value) {
        std::printf("%s=%s\n", name, value.c_str());
    };
    print("machine_hive", ostrel::registry::machineHivePath());
    print("user_hive", ostrel::registry::userHivePath());
    print("profile_db", ostrel::profiles::databasePath());
    print("syslog_socket", ostrel::syslog::socketPath());
    print("faultpost", ostrel::crash::faultpostPath());
    print("crash_folder", ostrel::crash::crashFolderPath(ostrel::crash::Account::Ordinary, {}));
    return 0;
}
