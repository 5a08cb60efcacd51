// What several fuzz targets share: a scratch folder of their own, with the hive variables
// pointing into it, and a way to start each input from empty hives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::fuzz {

// A private folder for this process, on tmpfs when there is one (hive writes sync), removed at
// exit. OSTREL_MACHINE_HIVE and OSTREL_USER_HIVE name machine.hive and user.hive inside it.
const std::string& scratchDir();
std::string machineHive();

// Removes both hive files and their journals, so the next registry call starts from nothing.
void removeHives();

// Writes `bytes` to `path`, replacing what was there.
void writeBytes(const std::string& path, std::string_view bytes);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace ostrel::fuzz
