#include "open_store.h"

#include <ostream>

#include "server/store/postgres_store.h"

namespace ostrel::server {

std::unique_ptr<ReportStore> openStore(const ServerSettings& settings, StoreAccess access) {
    if (isPostgresUri(settings.database))
        return std::make_unique<PostgresStore>(settings.database, settings.leaseSeconds);
    return std::make_unique<SqliteStore>(settings.databasePath(), access);
}

void migrateStore(const ServerSettings& settings, std::ostream& out) {
    if (!isPostgresUri(settings.database)) {
        // SQLite upgrades its schema whenever the server opens it; opening it here does that
        // ahead of time and leaves an up-to-date database as it is.
        const SqliteStore store(settings.databasePath());
        out << settings.databasePath() << ": the schema is up to date\n";
        return;
    }
    const Migration migration = PostgresStore::migrate(settings.database);
    const std::string where = describeDatabase(settings);
    if (migration.from == migration.to)
        out << where << ": the schema is up to date (version " << migration.to << ")\n";
    else if (migration.from == 0)
        out << where << ": schema version " << migration.to << " created\n";
    else
        out << where << ": schema upgraded from version " << migration.from << " to "
            << migration.to << "\n";
}

std::string describeDatabase(const ServerSettings& settings) {
    if (!isPostgresUri(settings.database))
        return settings.databasePath();
    // postgresql://user:secret@host/db: the password never reaches a log or a terminal.
    std::string uri = settings.database;
    const auto scheme = uri.find("://") + 3;
    const auto at = uri.find('@', scheme);
    const auto colon = uri.find(':', scheme);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
        uri.replace(colon + 1, at - colon - 1, "***");
    const auto query = uri.find('?');
    if (query != std::string::npos && uri.find("password", query) != std::string::npos)
        uri.erase(query);
    return uri;
}

}  // namespace ostrel::server
