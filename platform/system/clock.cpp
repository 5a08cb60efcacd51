/*
 * Gives a 32-bit millisecond count since boot, read from CLOCK_BOOTTIME.
 */
#include "platform/system/clock.h"

#include <ctime>

namespace ostrel::sys {

std::uint32_t tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // The count wraps to 0 about every 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

}  // namespace ostrel::sys
