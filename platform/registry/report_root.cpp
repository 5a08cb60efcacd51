#include "platform/registry/report_root.h"

#include "platform/system/account.h"

namespace ostrel::registry {
namespace {

bool runsAsServiceAccount() {
    static const bool serviceAccount = ostrel::sys::isServiceAccount() == 1;
    return serviceAccount;
}

}  // namespace

const HKEY& reportRoot() {
    return runsAsServiceAccount() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

const char* reportRootName() {
    return runsAsServiceAccount() ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

}  // namespace ostrel::registry
