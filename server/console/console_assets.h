// The console's templates and stylesheet, compiled into the binary from server/console/templates
// so that a server never serves pages that disagree with its code.
#pragma once

#include <string_view>

namespace ostrel::server {

// The file `name` of the templates folder; throws std::out_of_range when there is none.
std::string_view consoleAsset(std::string_view name);

}  // namespace ostrel::server
