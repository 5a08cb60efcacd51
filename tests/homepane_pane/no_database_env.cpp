// A test program whose profile database cannot be opened: $OSTREL_PROFILE_DB names a file in a
// folder that does not exist (the pane never makes folders).
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace {

class MissingDatabase : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_.emplace("homepane-nodb");
        environment_.emplace();
        environment_->set("OSTREL_PROFILE_DB", folder_->file("missing/profiles.db"));
    }
    void TearDown() override {
        environment_.reset();
        folder_.reset();
    }

  private:
    std::optional<ostrel::test::TempDir> folder_;
    std::optional<ostrel::test::EnvironmentGuard> environment_;
};

// GoogleTest owns the environment and runs it before the first test.
[[maybe_unused]] const auto* const kMissingDatabase =
    ::testing::AddGlobalTestEnvironment(new MissingDatabase);

}  // namespace
