// The console's object identifier parser on arbitrary UTF-16LE text: it never reads past the text
// and never makes up a name longer than it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "admin_protocol/object_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    }
    const auto tag = ostrel::profiles::ParseObjectTag(text);
    if (tag.name.size() > text.size()) {
        __builtin_trap();
    }
    return 0;
}
