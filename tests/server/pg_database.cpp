/*
 * Creates databases in the test cluster, which is reached through a Unix socket folder taken from
 * the environment. Each fresh database is named from the process id and a process-wide counter,
 * and is created through an admin connection to the "postgres" database; the migrated variant then
 * runs PostgresStore::migrate on it.
 */
#include "tests/server/pg_database.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "server/store/postgres_store.h"

namespace ostrel::server::testing {
namespace {

std::string uriOf(const std::string& database) {
    return "postgresql:///" + database + "?host=" + testClusterSocketDir() + "&user=ostrel";
}

}  // namespace

// An empty value is treated as unset.
std::string testClusterSocketDir() {
    const char* dir = std::getenv("OSTREL_TEST_PG_HOST");
    if (!dir || !*dir)
        throw std::runtime_error("OSTREL_TEST_PG_HOST is not set: run the PostgreSQL tests "
                                 "through ctest, which starts their cluster");
    return dir;
}

std::string freshPostgresDatabase() {
    static std::atomic<unsigned> made{0};
    // The pid keeps parallel test processes apart, and the atomic counter keeps threads apart; pid
    // 42 on its second call gives t42_2.
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    // The unique_ptr closes the admin connection with PQfinish even when a throw follows.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> admin(PQconnectdb(uriOf("postgres").c_str()),
                                                            &PQfinish);
    if (PQstatus(admin.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("test cluster: ") + PQerrorMessage(admin.get()));
    // The name is made here of digits; nothing from outside reaches this statement.
    const std::unique_ptr<PGresult, decltype(&PQclear)> done(
        PQexec(admin.get(), ("CREATE DATABASE " + name).c_str()), &PQclear);
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error(std::string("test cluster: ") + PQerrorMessage(admin.get()));
    return uriOf(name);
}

std::string migratedPostgresDatabase() {
    const std::string uri = freshPostgresDatabase();
    PostgresStore::migrate(uri);
    return uri;
}

}  // namespace ostrel::server::testing
