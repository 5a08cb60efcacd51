#include "tests/server/store_makers.h"

#include "server/store/sqlite_store.h"

namespace ostrel::server::testing {

std::vector<StoreMaker> storeMakers() {
    return {{"sqlite", [](const std::string& scratchDir) -> std::unique_ptr<ReportStore> {
                 return std::make_unique<SqliteStore>(scratchDir + "/reports.sqlite");
             }}};
}

}  // namespace ostrel::server::testing
