// Which hive is HKEY_CURRENT_USER's stand-in for a process that keeps keys of its own: one rule
// for every program and script.
#pragma once

#include "platform/registry/registry.h"

namespace ostrel::registry {

// The root that holds this process's own keys (the product keeps its reports there), decided once
// per process: HKEY_LOCAL_MACHINE for root; HKEY_CURRENT_USER for every other account: an ordinary
// user's hive, or for a service account the hive in its own folder (account_folders.h,
// ownAccountFolder()), which only it and root can read.
const HKEY& reportRoot();
// Its full name ("HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"), for tools and scripts.
const char* reportRootName();

}  // namespace ostrel::registry
