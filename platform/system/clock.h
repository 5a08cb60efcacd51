#pragma once

#include <cstdint>

namespace ostrel::sys {

// Milliseconds since boot, truncated to 32 bits (the Windows tick count).
std::uint32_t tickCount();

}  // namespace ostrel::sys
