// One temporary profile database per test program (the pane's connection is per process), made
// once the shared Qt main has made the application.
#include "tests/homepane_pane/test_env.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/temp_stores.h"

namespace {

std::optional<ostrel::test::TempProfileDb> gDatabase;

class ProfileDatabase : public ::testing::Environment {
  public:
    void SetUp() override { gDatabase.emplace(); }
    void TearDown() override { gDatabase.reset(); }
};

// GoogleTest owns the environment and runs it before the first test.
[[maybe_unused]] const auto* const kProfileDatabase =
    ::testing::AddGlobalTestEnvironment(new ProfileDatabase);

}  // namespace

const std::string& TestDatabasePath() {
    return gDatabase.value().path();
}
