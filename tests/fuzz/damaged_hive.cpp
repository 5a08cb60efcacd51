// A machine hive file with any bytes in it, opened and read through the registry calls as any
// program would: every call answers a status (a damaged file is ERROR_BADDB or a read error),
// none crashes, hangs or writes outside the hive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/regfile.h"
#include "platform/registry/values.h"
#include "tests/fuzz/fuzz_support.h"

namespace reg = ostrel::registry;

namespace {

// Reads every value and subkey, a bounded number of keys deep and wide.
void readTree(const reg::HKEY& key, int depth, int& budget) {
    std::vector<reg::Value> values;
    if (reg::listValues(key, values) == reg::ERROR_SUCCESS) {
        for (const auto& value : values) {
            reg::getString(key, value.name);
            reg::getDword(key, value.name);
            reg::formatValue(value);
        }
    }
    std::vector<std::wstring> subkeys;
    if (depth > 8 || reg::listSubkeys(key, subkeys) != reg::ERROR_SUCCESS)
        return;
    for (const auto& name : subkeys) {
        if (--budget < 0)
            return;
        reg::HKEY child;
        if (reg::RegOpenKeyEx(key, name, reg::KEY_READ, child) == reg::ERROR_SUCCESS)
            readTree(child, depth + 1, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrel::fuzz::removeHives();
    ostrel::fuzz::writeBytes(ostrel::fuzz::machineHive(), ostrel::fuzz::asText(data, size));
    int budget = 256;
    readTree(HKEY_LOCAL_MACHINE, 0, budget);
    std::string exported;
    reg::exportTree(L"HKEY_LOCAL_MACHINE\\Software", exported);
    // A write into a damaged file must fail cleanly, never half-apply.
    reg::HKEY key;
    if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Fuzz", reg::KEY_ALL_ACCESS, key) ==
        reg::ERROR_SUCCESS) {
        reg::setDword(key, L"written", 1);
    }
    return 0;
}
