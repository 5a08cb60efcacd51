// The one place that turns the settings' `database` into a store: a postgresql:// URI selects
// the shared PostgreSQL store, anything else is the path of the embedded SQLite database.
#pragma once

#include <iosfwd>
#include <memory>

#include "server/config/server_settings.h"
#include "server/store/report_store.h"
#include "server/store/sqlite_store.h"

namespace ostrel::server {

// Opens the store the settings name. A PostgreSQL database must already carry this build's
// schema (see migrateStore); SQLite brings its own schema up when opened for writing.
std::unique_ptr<ReportStore> openStore(const ServerSettings& settings,
                                       StoreAccess access = StoreAccess::ReadWrite);

// Creates or upgrades the schema of the store the settings name and says what it did.
void migrateStore(const ServerSettings& settings, std::ostream& out);

// The database as the log and messages may show it: a URI without its password.
std::string describeDatabase(const ServerSettings& settings);

}  // namespace ostrel::server
