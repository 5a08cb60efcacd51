// .reg import of any text: it applies completely or fails with a reason, and whatever it applied
// exports as text that imports again to the same tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/regfile.h"
#include "platform/registry/values.h"
#include "tests/fuzz/fuzz_support.h"

namespace reg = ostrel::registry;

namespace {

// Every key below the two roots an import can write, as one .reg text.
std::string exportAll() {
    std::string all;
    for (const wchar_t* root : {L"HKEY_LOCAL_MACHINE", L"HKEY_CURRENT_USER"}) {
        const reg::HKEY& rootKey = root[5] == L'L' ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        std::vector<std::wstring> subkeys;
        if (reg::listSubkeys(rootKey, subkeys) != reg::ERROR_SUCCESS)
            __builtin_trap();
        for (const auto& name : subkeys) {
            std::string tree;
            if (reg::exportTree(std::wstring(root) + L"\\" + name, tree) != reg::ERROR_SUCCESS)
                __builtin_trap();
            all += all.empty() ? tree : tree.substr(tree.find('\n') + 1);
        }
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrel::fuzz::scratchDir();
    ostrel::fuzz::removeHives();
    std::string error;
    if (!reg::importText(ostrel::fuzz::asText(data, size), error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const std::string exported = exportAll();
    if (exported.empty())
        return 0;
    ostrel::fuzz::removeHives();
    if (!reg::importText(exported, error) || exportAll() != exported)
        __builtin_trap();
    return 0;
}
