// The dialogs' resources and font mapping, set up once per test program after the shared Qt main
// has made the application, as faultpost's interactive run does before its first window.
#include <gtest/gtest.h>

#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/resources.h"

namespace {

class DialogResources : public ::testing::Environment {
  public:
    void SetUp() override {
        faultpost::initResources();
        faultpost::installFontMapping();
    }
};

// GoogleTest owns the environment and runs it before the first test.
[[maybe_unused]] const auto* const kDialogResources =
    ::testing::AddGlobalTestEnvironment(new DialogResources);

}  // namespace
