// The processor the server runs: the processing library with the settings' keys, bounds and
// symbol sources, its result turned into what the store keeps.
#pragma once

#include "server/config/server_settings.h"
#include "server/workers/worker_pool.h"

namespace ostrel::server {

Processor libraryProcessor(const ServerSettings& settings);

}  // namespace ostrel::server
