// The processor this build runs, if it has one: the processing library is a separate target
// and a server built without it still receives and stores reports.
#pragma once

#include <optional>

#include "server/config/server_settings.h"
#include "server/workers/worker_pool.h"

namespace ostrel::server {

std::optional<Processor> builtInProcessor(const ServerSettings& settings);

}  // namespace ostrel::server
