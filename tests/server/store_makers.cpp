/*
 * Builds the list of store factories that the parameterised store tests run on. One factory opens
 * a SQLite file inside the test's scratch folder; the other ignores that folder and wraps the
 * result of migratedPostgresDatabase().
 */
#include "tests/server/store_makers.h"

#include "server/store/postgres_store.h"
#include "server/store/sqlite_store.h"
#include "tests/server/pg_database.h"

namespace ostrel::server::testing {

std::vector<StoreMaker> storeMakers() {
    return {{"sqlite",
             [](const std::string& scratchDir) -> std::unique_ptr<ReportStore> {
                 return std::make_unique<SqliteStore>(scratchDir + "/reports.sqlite");
             }},
            {"postgresql", [](const std::string&) -> std::unique_ptr<ReportStore> {
                 return std::make_unique<PostgresStore>(migratedPostgresDatabase());
             }}};
}

}  // namespace ostrel::server::testing
