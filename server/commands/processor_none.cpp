/*
 * For builds without the processing library: no processor, whatever the settings.
 */
#include "processor_choice.h"

namespace ostrel::server {

std::optional<Processor> builtInProcessor(const ServerSettings&) { return std::nullopt; }

}  // namespace ostrel::server
