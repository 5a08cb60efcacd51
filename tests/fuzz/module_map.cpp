// The module map comes from the crashed machine: any bytes must end in a map or a StackError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/packinspect/stack/module_map_reader.h"
#include "tools/packinspect/stack/stack_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        faultpost::packinspect::parseModuleMap(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const faultpost::packinspect::StackError&) {
    }
    return 0;
}
