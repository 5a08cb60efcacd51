/*
 * Supplies the processor from the linked processing library for this build.
 */
#include "processor_choice.h"

#include "server/workers/report_processing.h"

namespace ostrel::server {

std::optional<Processor> builtInProcessor(const ServerSettings& settings) {
    return libraryProcessor(settings);
}

}  // namespace ostrel::server
