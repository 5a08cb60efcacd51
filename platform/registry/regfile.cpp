#include "platform/registry/regfile.h"

#include <cstdio>
#include <optional>
#include <variant>
#include <vector>

#include "platform/text/hex.h"
#include "platform/text/utf.h"

namespace ostrel::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

bool iequals(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z')
            x = static_cast<wchar_t>(x - 32);
        if (y >= L'a' && y <= L'z')
            y = static_cast<wchar_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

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
    if (d.size() < 2 || d.size() % 2 != 0)
        return std::nullopt;
    if (d[d.size() - 1] != 0 || d[d.size() - 2] != 0)
        return std::nullopt;
    std::u16string u;
    for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
        char16_t c = static_cast<char16_t>(d[i] | d[i + 1] << 8);
        if (c == 0 || c == u'\n' || c == u'\r')
            return std::nullopt;
        u.push_back(c);
    }
    std::wstring w = text::fromUtf16(u);
    for (wchar_t c : w) {
        if (c >= 0xD800 && c <= 0xDFFF)
            return std::nullopt;
    }
    if (text::toUtf16(w) != u)
        return std::nullopt;
    return w;
}

void appendHex(std::string& out, const std::vector<std::uint8_t>& d) {
    std::size_t lineLen =
        out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    for (std::size_t i = 0; i < d.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", d[i]);
        out += b;
        lineLen += 2;
        if (i + 1 < d.size()) {
            out.push_back(',');
            ++lineLen;
            if (lineLen >= 76) {
                out += "\\\n  ";
                lineLen = 2;
            }
        }
    }
}

bool parseHexByte(std::string_view s, std::uint8_t& out) {
    if (s.empty() || s.size() > 2)
        return false;
    unsigned v = 0;
    for (char c : s) {
        int d = text::hexDigitValue(c);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

// Reads a quoted string with \\ and \" escapes starting at s[pos] == '"'. Advances pos.
bool parseQuoted(const std::string& s, std::size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (pos >= s.size())
                return false;
            char n = s[pos++];
            if (n != '\\' && n != '"')
                return false;
            out.push_back(n);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

struct KeyOp {
    const HKEY* root;
    std::wstring sub;
    bool remove;
};
struct ValueOp {
    std::wstring name;
    bool remove = false;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};
using Op = std::variant<KeyOp, ValueOp>;

std::string decodeFileText(std::string_view raw) {
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        std::u16string u;
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            u.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                              static_cast<unsigned char>(raw[i + 1]) << 8));
        }
        return text::utf16ToUtf8(u);
    }
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF")
        raw.remove_prefix(3);
    return std::string(raw);
}

// Parses the value part after "=". Returns an error text or empty on success.
std::string parseData(const std::string& data, ValueOp& op) {
    if (data == "-") {
        op.remove = true;
        return {};
    }
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        std::string s;
        if (!parseQuoted(data, pos, s) || pos != data.size())
            return "malformed string data";
        op.type = REG_SZ;
        op.data = text::toUtf16LeBytes(text::fromUtf8(s));
        return {};
    }
    if (data.rfind("dword:", 0) == 0) {
        std::string hex = data.substr(6);
        if (hex.empty() || hex.size() > 8)
            return "malformed dword data";
        DWORD v = 0;
        for (char c : hex) {
            std::uint8_t nib;
            if (!parseHexByte(std::string_view(&c, 1), nib))
                return "malformed dword data";
            v = v << 4 | nib;
        }
        op.type = REG_DWORD;
        op.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        return {};
    }
    std::string rest;
    if (data.rfind("hex:", 0) == 0) {
        op.type = REG_BINARY;
        rest = data.substr(4);
    } else if (data.rfind("hex(", 0) == 0) {
        auto close = data.find("):", 4);
        if (close == std::string::npos || close == 4 || close > 12)
            return "malformed hex type";
        DWORD t = 0;
        for (std::size_t i = 4; i < close; ++i) {
            std::uint8_t nib;
            if (!parseHexByte(std::string_view(&data[i], 1), nib))
                return "malformed hex type";
            t = t << 4 | nib;
        }
        op.type = t;
        rest = data.substr(close + 2);
    } else {
        return "unknown value data";
    }
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t comma = rest.find(',', pos);
        std::string item =
            trim(rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        std::uint8_t b;
        if (!parseHexByte(item, b) || item.size() != 2)
            return "malformed hex data";
        op.data.push_back(b);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
        if (pos == rest.size())
            return "malformed hex data";
    }
    return {};
}

}  // namespace

bool parseKeyPath(std::wstring_view full, const HKEY*& root, std::wstring& rootName,
                  std::wstring& subKey) {
    std::size_t slash = full.find(L'\\');
    std::wstring_view head = full.substr(0, slash);
    if (iequals(head, L"HKEY_LOCAL_MACHINE") || iequals(head, L"HKLM")) {
        root = &HKEY_LOCAL_MACHINE;
        rootName = L"HKEY_LOCAL_MACHINE";
    } else if (iequals(head, L"HKEY_CURRENT_USER") || iequals(head, L"HKCU")) {
        root = &HKEY_CURRENT_USER;
        rootName = L"HKEY_CURRENT_USER";
    } else if (iequals(head, L"HKEY_CLASSES_ROOT") || iequals(head, L"HKCR")) {
        root = &HKEY_CLASSES_ROOT;
        rootName = L"HKEY_CLASSES_ROOT";
    } else {
        return false;
    }
    subKey =
        slash == std::wstring_view::npos ? std::wstring() : std::wstring(full.substr(slash + 1));
    return true;
}

std::string formatValue(const Value& v) {
    std::string out = v.name.empty() ? "@" : quote(v.name);
    out.push_back('=');
    if (v.type == REG_SZ) {
        if (auto s = plainString(v.data))
            return out + quote(*s);
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        char b[16];
        DWORD d = static_cast<DWORD>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 |
                                     static_cast<DWORD>(v.data[3]) << 24);
        std::snprintf(b, sizeof b, "dword:%08x", d);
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

namespace {

LSTATUS openFull(std::wstring_view fullPath, HKEY& key, std::wstring& canonical) {
    const HKEY* root = nullptr;
    std::wstring rootName, sub;
    if (!parseKeyPath(fullPath, root, rootName, sub))
        return ERROR_INVALID_PARAMETER;
    canonical = sub.empty() ? rootName : rootName + L"\\" + sub;
    return RegOpenKeyEx(*root, sub, KEY_READ, key);
}

LSTATUS appendKey(const HKEY& key, const std::wstring& path, std::string& out, bool recurse) {
    std::vector<Value> values;
    LSTATUS st = listValues(key, values);
    if (st != ERROR_SUCCESS)
        return st;
    out += "[" + text::toUtf8(path) + "]\n";
    for (const auto& v : values)
        out += formatValue(v) + "\n";
    out += "\n";
    if (!recurse)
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
        st = appendKey(child, path + L"\\" + name, out, true);
        if (st != ERROR_SUCCESS)
            return st;
    }
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS formatKey(std::wstring_view fullPath, std::string& out) {
    HKEY key;
    std::wstring canonical;
    LSTATUS st = openFull(fullPath, key, canonical);
    if (st != ERROR_SUCCESS)
        return st;
    out.clear();
    return appendKey(key, canonical, out, false);
}

LSTATUS exportTree(std::wstring_view fullPath, std::string& out) {
    HKEY key;
    std::wstring canonical;
    LSTATUS st = openFull(fullPath, key, canonical);
    if (st != ERROR_SUCCESS)
        return st;
    out = std::string(kHeader) + "\n\n";
    return appendKey(key, canonical, out, true);
}

bool importText(std::string_view raw, std::string& error) {
    const std::string textUtf8 = decodeFileText(raw);
    // Split into logical lines (joining "\" continuations) with their first physical line number.
    std::vector<std::pair<int, std::string>> lines;
    {
        std::size_t pos = 0;
        int lineNo = 0;
        std::string pending;
        int pendingLine = 0;
        while (pos <= textUtf8.size()) {
            std::size_t nl = textUtf8.find('\n', pos);
            if (nl == std::string::npos)
                nl = textUtf8.size();
            std::string line = textUtf8.substr(pos, nl - pos);
            ++lineNo;
            pos = nl + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string t = trim(line);
            // Only hex data continues on the next line; a string may end in a backslash.
            bool continues = !t.empty() && t.back() == '\\' &&
                             (!pending.empty() || t.find("=hex") != std::string::npos);
            if (continues) {
                if (pending.empty())
                    pendingLine = lineNo;
                pending += t.substr(0, t.size() - 1);
                continue;
            }
            if (!pending.empty()) {
                lines.emplace_back(pendingLine, pending + t);
                pending.clear();
            } else {
                lines.emplace_back(lineNo, line);
            }
            if (nl == textUtf8.size())
                break;
        }
        if (!pending.empty()) {
            error = "line " + std::to_string(pendingLine) + ": unfinished continuation";
            return false;
        }
    }

    std::vector<Op> ops;
    bool headerSeen = false;
    bool inKey = false;
    for (const auto& [no, rawLine] : lines) {
        std::string line = trim(rawLine);
        auto fail = [&, no = no](const std::string& what) {
            error = "line " + std::to_string(no) + ": " + what;
            return false;
        };
        if (line.empty() || line[0] == ';')
            continue;
        if (!headerSeen) {
            if (line != kHeader)
                return fail("missing \"Windows Registry Editor Version 5.00\" header");
            headerSeen = true;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail("malformed key line");
            bool remove = line.size() > 1 && line[1] == '-';
            std::wstring path =
                text::fromUtf8(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)));
            KeyOp k{};
            std::wstring rootName;
            if (!parseKeyPath(path, k.root, rootName, k.sub))
                return fail("unknown root key");
            if (k.sub.empty())
                return fail("a root key cannot be written or deleted");
            k.remove = remove;
            ops.emplace_back(k);
            inKey = !remove;
            continue;
        }
        if (!inKey)
            return fail("value outside a key");
        ValueOp v;
        std::size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else {
            std::string name;
            if (!parseQuoted(line, pos, name))
                return fail("malformed value name");
            v.name = text::fromUtf8(name);
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos >= line.size() || line[pos] != '=')
            return fail("missing \"=\"");
        std::string data = trim(std::string_view(line).substr(pos + 1));
        std::string why = parseData(data, v);
        if (!why.empty())
            return fail(why);
        ops.emplace_back(std::move(v));
    }
    if (!headerSeen) {
        error = "line 1: missing \"Windows Registry Editor Version 5.00\" header";
        return false;
    }

    WriteBatch batch;
    for (const auto& op : ops) {
        if (const auto* k = std::get_if<KeyOp>(&op)) {
            LSTATUS st = batch.include(*k->root);
            if (st != ERROR_SUCCESS) {
                error = statusText(st);
                return false;
            }
        }
    }
    HKEY current;
    for (const auto& op : ops) {
        LSTATUS st = ERROR_SUCCESS;
        if (const auto* k = std::get_if<KeyOp>(&op)) {
            current.reset();
            if (k->remove) {
                st = RegDeleteTree(*k->root, k->sub);
                if (st == ERROR_FILE_NOT_FOUND)
                    st = ERROR_SUCCESS;
            } else {
                st = RegCreateKeyEx(*k->root, k->sub, KEY_ALL_ACCESS, current);
            }
        } else {
            const auto& v = std::get<ValueOp>(op);
            if (v.remove) {
                st = RegDeleteValue(current, v.name);
                if (st == ERROR_FILE_NOT_FOUND)
                    st = ERROR_SUCCESS;
            } else {
                st = RegSetValueEx(current, v.name, v.type, v.data.data(),
                                   static_cast<DWORD>(v.data.size()));
            }
        }
        if (st != ERROR_SUCCESS) {
            error = statusText(st);
            return false;
        }
    }
    LSTATUS st = batch.commit();
    if (st != ERROR_SUCCESS) {
        error = statusText(st);
        return false;
    }
    return true;
}

}  // namespace ostrel::registry
