// Export: key trees as .reg text.
#include "platform/registry/regfile.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/registry/names.h"
#include "platform/text/byte_order.h"
#include "platform/text/hex.h"
#include "platform/text/utf.h"

namespace ostrel::registry {
namespace {

// Lines of hex data break after this many characters, as the Windows registry editor does.
constexpr std::size_t kHexLineWidth = 76;

// Wraps the text in double quotes and puts a backslash before each backslash or quote, so a\b
// becomes "a\\b"; each character is converted to UTF-8 on its own.
std::string quote(std::wstring_view s) {
    std::string out = "\"";
    for (wchar_t c : s) {
        if (c == L'\\' || c == L'"')
            out.push_back('\\');
        out += text::toUtf8(std::wstring_view(&c, 1));
    }
    out.push_back('"');
    return out;
}

// A REG_SZ that the quoted form can carry exactly: UTF-16LE text with one final NUL, no NUL or
// line break inside, and no lone surrogate.
std::optional<std::wstring> plainString(const std::vector<std::uint8_t>& d) {
    // The data must be an even number of bytes ending in a zero pair; the loop then reads every
    // pair but that last one, so 41 00 00 00 gives "A".
    if (d.size() < 2 || d.size() % 2 != 0)
        return std::nullopt;
    if (d[d.size() - 1] != 0 || d[d.size() - 2] != 0)
        return std::nullopt;
    std::u16string u;
    for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
        const char16_t c = text::readLe16(&d[i]);
        if (c == 0 || c == u'\n' || c == u'\r')
            return std::nullopt;
        u.push_back(c);
    }
    std::wstring w = text::fromUtf16(u);
    for (wchar_t c : w) {
        if (c >= 0xD800 && c <= 0xDFFF)
            return std::nullopt;
    }
    // Converting back must reproduce the same code units, so text that does not convert exactly
    // falls back to hex.
    if (text::toUtf16(w) != u)
        return std::nullopt;
    return w;
}

void appendHex(std::string& out, const std::vector<std::uint8_t>& d) {
    // Counts what already stands on the current line, such as the "name"=hex: prefix, toward the
    // break width.
    std::size_t lineLen =
        out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    for (std::size_t i = 0; i < d.size(); ++i) {
        out += text::hexEncode(&d[i], 1);
        lineLen += 2;
        if (i + 1 < d.size()) {
            out.push_back(',');
            ++lineLen;
            // A break comes only after a comma, never after the last byte; the continuation line
            // starts with two spaces, which lineLen counts.
            if (lineLen >= kHexLineWidth) {
                out += "\\\n  ";
                lineLen = 2;
            }
        }
    }
}

LSTATUS openFull(std::wstring_view fullPath, HKEY& key, std::wstring& canonical) {
    const auto path = parseKeyPath(fullPath);
    if (!path)
        return ERROR_INVALID_PARAMETER;
    canonical = path->canonical();
    return RegOpenKeyEx(*path->root.key, path->subKey, KEY_READ, key);
}

// How much of a key an export covers.
enum class Depth { KeyOnly, WholeTree };

// Writes the key's header line, its values and a blank line, then for WholeTree opens and appends
// each subkey in listed order; the first failing status is returned with out partly filled.
LSTATUS appendKey(const HKEY& key, const std::wstring& path, std::string& out, Depth depth) {
    std::vector<Value> values;
    LSTATUS st = listValues(key, values);
    if (st != ERROR_SUCCESS)
        return st;
    out += '[';
    out += text::toUtf8(path);
    out += "]\n";
    for (const auto& v : values) {
        out += formatValue(v);
        out += '\n';
    }
    out += '\n';
    if (depth == Depth::KeyOnly)
        return ERROR_SUCCESS;
    std::vector<std::wstring> subkeys;
    st = listSubkeys(key, subkeys);
    if (st != ERROR_SUCCESS)
        return st;
    for (const auto& name : subkeys) {
        HKEY child;
        st = RegOpenKeyEx(key, name, KEY_READ, child);
        if (st != ERROR_SUCCESS)
            return st;
        st = appendKey(child, path + L"\\" + name, out, Depth::WholeTree);
        if (st != ERROR_SUCCESS)
            return st;
    }
    return ERROR_SUCCESS;
}

}  // namespace

// An unnamed value is written as @. A REG_SZ that is not plain, and a REG_DWORD whose data is not
// four bytes, fall through to hex: type 7 gives hex(7):, while REG_BINARY gives hex:.
std::string formatValue(const Value& v) {
    std::string out = v.name.empty() ? "@" : quote(v.name);
    out.push_back('=');
    if (v.type == REG_SZ) {
        if (auto s = plainString(v.data))
            return out + quote(*s);
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        char b[16];
        std::snprintf(b, sizeof b, "dword:%08x", text::readLe32(v.data.data()));
        return out + b;
    }
    if (v.type == REG_BINARY) {
        out += "hex:";
    } else {
        char b[16];
        std::snprintf(b, sizeof b, "hex(%x):", v.type);
        out += b;
    }
    appendHex(out, v.data);
    return out;
}

LSTATUS formatKey(std::wstring_view fullPath, std::string& out) {
    HKEY key;
    std::wstring canonical;
    const LSTATUS st = openFull(fullPath, key, canonical);
    if (st != ERROR_SUCCESS)
        return st;
    out.clear();
    return appendKey(key, canonical, out, Depth::KeyOnly);
}

LSTATUS exportTree(std::wstring_view fullPath, std::string& out) {
    HKEY key;
    std::wstring canonical;
    const LSTATUS st = openFull(fullPath, key, canonical);
    if (st != ERROR_SUCCESS)
        return st;
    // The header and a blank line replace whatever out held; formatKey instead starts from an
    // empty string.
    out = kRegFileHeader;
    out += "\n\n";
    return appendKey(key, canonical, out, Depth::WholeTree);
}

}  // namespace ostrel::registry
