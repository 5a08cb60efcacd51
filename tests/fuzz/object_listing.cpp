// The console's reading of an object's kind and display name from any identifier a database may
// hold (arbitrary UTF-16LE text): it never reads past the text, never makes up a kind or a name
// longer than the identifier, and keeps the identifier itself as the key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "admin_protocol/profile_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    }
    const auto object = ostrel::profiles::describeObject(text);
    if (object.key != text || object.kind.size() > text.size() ||
        object.name.size() > text.size() || object.name.empty() != text.empty()) {
        __builtin_trap();
    }
    return 0;
}
