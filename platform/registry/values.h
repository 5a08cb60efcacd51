// Small typed helpers over the registry calls, for tools and registration code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace ostrel::registry {

LSTATUS setString(const HKEY& key, std::wstring_view name, std::wstring_view text,
                  DWORD type = REG_SZ);
LSTATUS setDword(const HKEY& key, std::wstring_view name, DWORD value);

// A REG_SZ / REG_EXPAND_SZ value up to its first NUL; nullopt when missing or of another type.
std::optional<std::wstring> getString(const HKEY& key, std::wstring_view name);
// A REG_DWORD value; nullopt when missing or of another type.
std::optional<DWORD> getDword(const HKEY& key, std::wstring_view name);

struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};
// Every value of `key` in enumeration order (no buffer limits).
LSTATUS listValues(const HKEY& key, std::vector<Value>& out);
// The names of every subkey of `key` in enumeration order.
LSTATUS listSubkeys(const HKEY& key, std::vector<std::wstring>& out);

}  // namespace ostrel::registry
