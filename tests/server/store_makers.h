// The store implementations that the store tests run against, each as a fresh empty store.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/store/report_store.h"

namespace ostrel::server::testing {

struct StoreMaker {
    std::string name;  // shown in the test's name: "sqlite", "postgresql"
    // A new, empty store; `scratchDir` is the test's own temporary folder.
    std::function<std::unique_ptr<ReportStore>(const std::string& scratchDir)> open;
};

std::vector<StoreMaker> storeMakers();

}  // namespace ostrel::server::testing
