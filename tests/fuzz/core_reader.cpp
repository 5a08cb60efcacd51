// The dump comes from the crashed machine: any bytes must end in stacks or a StackError, through
// the reader's checks and then elfutils' unwinding over whatever memory the dump claims.
#include <cstddef>
#include <cstdint>

#include "verify/core_reader.h"
#include "verify/module_map.h"
#include "verify/stack_error.h"
#include "verify/stack_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrel::verify;
    try {
        const CoreFile core = CoreFile::fromBytes(data, size);
        ModuleMap map;
        map.signal = MapSignal{};
        map.signal->thread = core.summary().threads.front().tid;
        // One module over the seed's mapped ELF page, so its build-id is read from the dump.
        MappedModule module;
        module.path = "/fuzzed";
        module.mappings.push_back({0x400000, 0x401000, 0, "r-xp"});
        map.modules.push_back(module);
        // No symbol folders: the target reads nothing but its input.
        SymbolSearch search;
        search.systemDebugDirs.clear();
        walkStacks(core, map, search);
    } catch (const StackError&) {
    }
    return 0;
}
