// The module map comes from the crashed machine: any bytes must end in a map or a FormatError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/format_error.h"
#include "formats/module_map_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        ostrel::formats::parseModuleMap(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ostrel::formats::FormatError&) {
    }
    return 0;
}
