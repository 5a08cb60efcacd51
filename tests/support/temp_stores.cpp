/*
 * Points each store's variable at a file inside that object's own temporary folder.
 */
#include "tests/support/temp_stores.h"

namespace ostrel::test {

TempHives::TempHives() {
    environment_.set("OSTREL_MACHINE_HIVE", machine());
    environment_.set("OSTREL_USER_HIVE", user());
}

TempProfileDb::TempProfileDb() {
    environment_.set("OSTREL_PROFILE_DB", path_);
}

}  // namespace ostrel::test
