// The size of the crash dump: the crash handler stops writing memory at its "max_dump_mb"
// setting, and the readers of a package size their bounds from the same default.
#pragma once

#include <cstdint>

namespace ostrel::formats {

// "max_dump_mb" when the machine hive does not set it.
inline constexpr std::uint64_t kDefaultMaxDumpBytes = 2048ull << 20;

}  // namespace ostrel::formats
