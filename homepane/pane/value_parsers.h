// Encodings of profile values: text as UTF-16LE with a final NUL, unsigned 32-bit numbers as
// four little-endian bytes. A stored value that does not fit throws the parser's
// bad_format_exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admin_protocol/admin_protocol.h"
#include "platform/system/error.h"

namespace homepane {

struct string_data_parser {
    struct bad_format_exception : ostrel::Error {
        bad_format_exception() : ostrel::Error(L"stored text has a bad format") {}
    };

    // The characters and one NUL; the empty text as no bytes at all.
    static std::vector<std::uint8_t> Format(const std::wstring& text);
    static std::wstring Parse(const ProfileValue& value);
};

template <typename T>
struct template_data_parser;

template <>
struct template_data_parser<unsigned int> {
    struct bad_format_exception : ostrel::Error {
        bad_format_exception() : ostrel::Error(L"stored number has a bad format") {}
    };

    static std::vector<std::uint8_t> Format(unsigned int number);
    static unsigned int Parse(const ProfileValue& value);
};

}  // namespace homepane
