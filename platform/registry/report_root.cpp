#include "platform/registry/report_root.h"

#include <unistd.h>

namespace ostrel::registry {
namespace {

// Only root writes the machine hive; every other account, service accounts included, keeps its
// reports in a hive of its own.
bool runsAsRoot() {
    static const bool root = ::geteuid() == 0;
    return root;
}

}  // namespace

const HKEY& reportRoot() {
    return runsAsRoot() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

const char* reportRootName() {
    return runsAsRoot() ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

}  // namespace ostrel::registry
