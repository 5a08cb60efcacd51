/*
 * Picks the registry roots once per process; a service account keeps its user settings under the
 * machine root.
 */
#include "faultpost/report/registry_root.h"

#include "platform/system/account.h"

namespace faultpost {

// Only a result of exactly 1 counts as a service account.
RegistryRoot::RegistryRoot() : serviceAccount_(ostrel::sys::isServiceAccount() == 1) {}

const RegistryRoot& RegistryRoot::instance() {
    static const RegistryRoot root;
    return root;
}

const ostrel::registry::HKEY& RegistryRoot::machineRoot() const {
    return HKEY_LOCAL_MACHINE;
}

const ostrel::registry::HKEY& RegistryRoot::userRoot() const {
    return serviceAccount_ ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace faultpost
