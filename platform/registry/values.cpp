/*
 * Converts between typed values and the raw bytes the registry calls store: text as UTF-16LE
 * bytes, a DWORD as four little-endian bytes. The readers return nullopt on any failure or wrong
 * type, and the writers and listers pass the registry's status through unchanged.
 */
#include "platform/registry/values.h"

#include "platform/text/byte_order.h"
#include "platform/text/utf.h"

namespace ostrel::registry {

LSTATUS setString(const HKEY& key, std::wstring_view name, std::wstring_view text, DWORD type) {
    auto bytes = text::toUtf16LeBytes(text);
    return RegSetValueEx(key, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LSTATUS setDword(const HKEY& key, std::wstring_view name, DWORD value) {
    const auto bytes = text::le32Bytes(value);
    return RegSetValueEx(key, name, REG_DWORD, bytes.data(), static_cast<DWORD>(bytes.size()));
}

std::optional<std::wstring> getString(const HKEY& key, std::wstring_view name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer, so it only learns the type and byte size, and a value of
    // another type is refused before any data is read.
    if (RegQueryValueEx(key, name, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    std::vector<std::uint8_t> data(size);
    // The size from the first query sizes the buffer, and this call sets `size` to the bytes it
    // actually wrote.
    if (RegQueryValueEx(key, name, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return text::fromUtf16LeBytes(data.data(), size);
}

std::optional<DWORD> getDword(const HKEY& key, std::wstring_view name) {
    DWORD type = 0;
    std::uint8_t bytes[4] = {};
    // Only four bytes are offered, and the check below accepts nothing but a REG_DWORD of exactly
    // that size.
    DWORD size = sizeof bytes;
    if (RegQueryValueEx(key, name, &type, bytes, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_DWORD || size != 4)
        return std::nullopt;
    return text::readLe32(bytes);
}

LSTATUS listValues(const HKEY& key, std::vector<Value>& out) {
    out.clear();
    std::vector<wchar_t> name(kMaxValueNameChars + 1);
    // The index counts up from 0. Only ERROR_NO_MORE_ITEMS ends the loop as success; any other
    // error returns with `out` holding the values read so far.
    for (DWORD i = 0;; ++i) {
        // This is reset on each pass because the call overwrites it with the name's length.
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD size = 0;
        // No data buffer is passed here, so this call yields only the name, the type and the data
        // size.
        LSTATUS st = RegEnumValue(key, i, name.data(), &nameChars, &type, nullptr, &size);
        if (st == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (st != ERROR_SUCCESS)
            return st;
        Value v;
        v.name.assign(name.data(), nameChars);
        v.type = type;
        v.data.resize(size);
        st = RegQueryValueEx(key, v.name, &type, v.data.data(), &size);
        if (st != ERROR_SUCCESS)
            return st;
        // The vector is trimmed to the byte count that the query returned.
        v.data.resize(size);
        out.push_back(std::move(v));
    }
}

LSTATUS listSubkeys(const HKEY& key, std::vector<std::wstring>& out) {
    out.clear();
    std::vector<wchar_t> name(kMaxKeyNameChars + 1);
    for (DWORD i = 0;; ++i) {
        DWORD chars = static_cast<DWORD>(name.size());
        LSTATUS st = RegEnumKeyEx(key, i, name.data(), &chars);
        if (st == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (st != ERROR_SUCCESS)
            return st;
        out.emplace_back(name.data(), chars);
    }
}

}  // namespace ostrel::registry
