// Stored values as their readers meet them. The first byte is a registry type, the rest the
// stored bytes: the pane's text and number decoders either refuse them or give what encodes
// back to the same value; the registry's typed getters, enumeration and .reg line take them as
// stored, and the .reg line imports back to the very same type and bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "homepane/pane/value_parsers.h"
#include "platform/registry/regfile.h"
#include "platform/registry/values.h"
#include "tests/fuzz/fuzz_support.h"

namespace reg = ostrel::registry;

namespace {

void paneDecoders(const std::vector<std::uint8_t>& bytes) {
    ProfileValue value;
    value.data = bytes;
    value.length = static_cast<std::int32_t>(bytes.size());
    try {
        const std::wstring text = homepane::string_data_parser::Parse(value);
        ProfileValue again;
        again.data = homepane::string_data_parser::Format(text);
        again.length = static_cast<std::int32_t>(again.data.size());
        if (homepane::string_data_parser::Parse(again) != text)
            __builtin_trap();
    } catch (const homepane::string_data_parser::bad_format_exception&) {
    }
    try {
        const unsigned int number = homepane::template_data_parser<unsigned int>::Parse(value);
        if (homepane::template_data_parser<unsigned int>::Format(number) != bytes)
            __builtin_trap();
    } catch (const homepane::template_data_parser<unsigned int>::bad_format_exception&) {
    }
}

const reg::HKEY& fuzzKey() {
    static const reg::HKEY key = [] {
        ostrel::fuzz::scratchDir();
        reg::HKEY opened;
        if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, L"Fuzz", reg::KEY_ALL_ACCESS, opened) !=
            reg::ERROR_SUCCESS)
            __builtin_trap();
        return opened;
    }();
    return key;
}

void registryReaders(reg::DWORD type, const std::vector<std::uint8_t>& bytes) {
    const reg::HKEY& key = fuzzKey();
    if (reg::RegSetValueEx(key, L"v", type, bytes.data(), static_cast<reg::DWORD>(bytes.size())) !=
        reg::ERROR_SUCCESS)
        __builtin_trap();
    reg::getString(key, L"v");
    reg::getDword(key, L"v");
    std::vector<reg::Value> values;
    if (reg::listValues(key, values) != reg::ERROR_SUCCESS || values.size() != 1 ||
        values[0].type != type || values[0].data != bytes)
        __builtin_trap();
    const std::string line = reg::formatValue(values[0]);
    if (reg::RegDeleteValue(key, L"v") != reg::ERROR_SUCCESS)
        __builtin_trap();
    std::string error;
    const std::string file =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Fuzz]\n" + line + "\n";
    if (!reg::importText(file, error) || reg::listValues(key, values) != reg::ERROR_SUCCESS ||
        values.size() != 1 || values[0].type != type || values[0].data != bytes)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    paneDecoders(bytes);
    registryReaders(data[0], bytes);
    return 0;
}
