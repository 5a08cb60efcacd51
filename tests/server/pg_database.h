// Fresh databases in the throwaway PostgreSQL cluster that CTest starts for the server tests
// (tests/server_pg/pg_cluster.sh; its socket folder comes in OSTREL_TEST_PG_HOST).
#pragma once

#include <string>

namespace ostrel::server::testing {

// The folder of the test cluster's socket; throws when the tests run without the cluster.
std::string testClusterSocketDir();
// A new empty database in the test cluster, as a postgresql:// URI; no schema yet.
std::string freshPostgresDatabase();
// A new database with this build's schema.
std::string migratedPostgresDatabase();

}  // namespace ostrel::server::testing
