/*
 * Hands out the two registry roots through one process-wide instance; reportRoot() decides which
 * root report keys use.
 */
#include "faultpost/config/registry_root.h"

#include "platform/registry/report_root.h"

namespace faultpost {

RegistryRoot::RegistryRoot() = default;

const RegistryRoot& RegistryRoot::instance() {
    // A function-local static is built on the first call, and that initialisation is thread-safe.
    static const RegistryRoot root;
    return root;
}

const ostrel::registry::HKEY& RegistryRoot::machineRoot() const {
    return HKEY_LOCAL_MACHINE;
}

const ostrel::registry::HKEY& RegistryRoot::userRoot() const {
    return ostrel::registry::reportRoot();
}

}  // namespace faultpost
