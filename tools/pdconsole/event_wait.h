// Waiting for the pane's browser, which answers asynchronously from another process.
#pragma once

#include <functional>

namespace tools::pdconsole {

// Processes events until `done` holds or `timeoutMs` has passed; whether `done` held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace tools::pdconsole
