// Import: a .reg file's text is joined into logical lines, parsed into key and value operations,
// and only when every line parsed are the operations applied, in one transaction per hive.
#include <optional>
#include <variant>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/regfile.h"
#include "platform/system/error.h"
#include "platform/text/byte_order.h"
#include "platform/text/hex.h"
#include "platform/text/utf.h"

namespace ostrel::registry {
namespace {

// A line that cannot be imported; its text is the error importText reports.
enum class ImportFailure { BadLine };

struct ImportError : CodedError<ImportFailure> {
    ImportError(int lineNumber, const std::string& what)
        : CodedError(ImportFailure::BadLine,
                     text::fromUtf8("line " + std::to_string(lineNumber) + ": " + what)) {}
};

struct LogicalLine {
    int number;  // of its first physical line
    std::string text;
};

// A key line: create the key under root, or delete its tree when remove is set.
struct KeyOp {
    const HKEY* root;
    std::wstring sub;
    bool remove;
};
// A value line applied to the key of the latest KeyOp: set name to type and data, or delete it
// when remove is set; an empty name is the @ value.
struct ValueOp {
    std::wstring name;
    bool remove = false;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};
using Op = std::variant<KeyOp, ValueOp>;

// A lone surrogate has no UTF-8 form, so the name or string that holds it could not be written as
// it stands: the import is refused rather than changing it.
void refuseLoneSurrogates(std::u16string_view u) {
    // Counts newline code units so the error names the line of the first unpaired surrogate; a
    // high surrogate followed by a low one is skipped as a pair.
    int line = 1;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const bool high = u[i] >= 0xD800 && u[i] <= 0xDBFF;
        const bool low = u[i] >= 0xDC00 && u[i] <= 0xDFFF;
        if (high && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF)
            ++i;
        else if (high || low)
            throw ImportError(line, "not UTF-16 text");
        else if (u[i] == u'\n')
            ++line;
    }
}

std::string decodeFileText(std::string_view raw) {
    // Only a leading FF FE mark selects UTF-16LE; the mark is skipped and the code units are
    // converted to UTF-8, so every later step parses UTF-8.
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        std::u16string u;
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
            u.push_back(text::readLe16(reinterpret_cast<const std::uint8_t*>(raw.data() + i)));
        refuseLoneSurrogates(u);
        return text::utf16ToUtf8(u);
    }
    // A UTF-8 byte-order mark is dropped so it cannot spoil the header comparison.
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF")
        raw.remove_prefix(3);
    return std::string(raw);
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

// Splits the text into lines, joining "\" continuations of hex data.
std::vector<LogicalLine> joinContinuations(const std::string& text) {
    std::vector<LogicalLine> lines;
    std::size_t pos = 0;
    int lineNo = 0;
    std::string pending;
    int pendingLine = 0;
    // The <= lets text without a final newline yield its last line; the break below ends the loop
    // after that line.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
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
            lines.push_back({pendingLine, pending + t});
            pending.clear();
        } else {
            lines.push_back({lineNo, line});
        }
        if (nl == text.size())
            break;
    }
    // Text that ends while a continuation is pending is refused, naming the line where it began.
    if (!pending.empty())
        throw ImportError(pendingLine, "unfinished continuation");
    return lines;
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

// 1 to `maxDigits` hexadecimal digits of either case, nothing else.
std::optional<std::uint32_t> parseHexNumber(std::string_view digits, std::size_t maxDigits) {
    // At most maxDigits digits are taken, and callers pass 8 or 2, so the value fits in 32 bits:
    // "0000002A" gives 42.
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int d = text::hexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return value;
}

// "hex:..." or "hex(T):...": comma-separated two-digit bytes. Empty on success, else the error.
std::string parseHexData(const std::string& data, ValueOp& op) {
    std::string rest;
    if (data.rfind("hex:", 0) == 0) {
        op.type = REG_BINARY;
        rest = data.substr(4);
    } else {
        // The search starts after "hex(", and the type between the parentheses takes one to eight
        // hex digits: "hex(7):00,00" gives type 7 and two zero bytes.
        auto close = data.find("):", 4);
        const auto type = close == std::string::npos
                              ? std::nullopt
                              : parseHexNumber(std::string_view(data).substr(4, close - 4), 8);
        if (!type)
            return "malformed hex type";
        op.type = *type;
        rest = data.substr(close + 2);
    }
    std::size_t pos = 0;
    // An empty list, as in "hex:", gives no bytes; each item must be exactly two hex digits after
    // trimming, so "1", "01,,02" and a trailing comma are refused.
    while (pos < rest.size()) {
        std::size_t comma = rest.find(',', pos);
        std::string item =
            trim(rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        const auto byte = item.size() == 2 ? parseHexNumber(item, 2) : std::nullopt;
        if (!byte)
            return "malformed hex data";
        op.data.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
        if (pos == rest.size())
            return "malformed hex data";
    }
    return {};
}

// Parses the value part after "=". Empty on success, else the error.
std::string parseData(const std::string& data, ValueOp& op) {
    // A lone "-" marks the value for deletion.
    if (data == "-") {
        op.remove = true;
        return {};
    }
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        std::string s;
        // Anything after the closing quote is refused, and quoted data always becomes REG_SZ.
        if (!parseQuoted(data, pos, s) || pos != data.size())
            return "malformed string data";
        op.type = REG_SZ;
        op.data = text::toUtf16LeBytes(text::fromUtf8(s));
        return {};
    }
    if (data.rfind("dword:", 0) == 0) {
        const auto value = parseHexNumber(std::string_view(data).substr(6), 8);
        if (!value)
            return "malformed dword data";
        op.type = REG_DWORD;
        text::appendLe32(op.data, *value);
        return {};
    }
    if (data.rfind("hex:", 0) == 0 || data.rfind("hex(", 0) == 0)
        return parseHexData(data, op);
    return "unknown value data";
}

// "[KEY]" or "[-KEY]".
KeyOp parseKeyLine(const std::string& line, int lineNo) {
    // Called only for lines starting with "["; the brackets and an optional "-" are cut away, so
    // "[-HKCU\X]" deletes HKCU\X.
    if (line.back() != ']')
        throw ImportError(lineNo, "malformed key line");
    const bool remove = line.size() > 1 && line[1] == '-';
    const auto path =
        parseKeyPath(text::fromUtf8(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2))));
    if (!path)
        throw ImportError(lineNo, "unknown root key");
    // Both creating and deleting need a path below the root, so "[HKLM]" is refused.
    if (path->subKey.empty())
        throw ImportError(lineNo, "a root key cannot be written or deleted");
    return KeyOp{path->root.key, path->subKey, remove};
}

// "name"=data or @=data.
ValueOp parseValueLine(const std::string& line, int lineNo) {
    ValueOp v;
    std::size_t pos = 0;
    // An "@" stands for the unnamed value, left as the empty name.
    if (line[0] == '@') {
        pos = 1;
    } else {
        std::string name;
        if (!parseQuoted(line, pos, name))
            throw ImportError(lineNo, "malformed value name");
        v.name = text::fromUtf8(name);
    }
    // Blanks may stand between the name and "="; the data after it is trimmed before parseData.
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        throw ImportError(lineNo, "missing \"=\"");
    const std::string why = parseData(trim(std::string_view(line).substr(pos + 1)), v);
    if (!why.empty())
        throw ImportError(lineNo, why);
    return v;
}

// Blank and ";" lines are skipped everywhere. The first other line must be exactly the header, and
// a value line is refused before any key line and after a "[-KEY]" until the next "[KEY]".
std::vector<Op> parseOps(const std::vector<LogicalLine>& lines) {
    const std::string missingHeader = "missing \"" + std::string(kRegFileHeader) + "\" header";
    std::vector<Op> ops;
    bool headerSeen = false;
    bool inKey = false;
    for (const auto& [no, rawLine] : lines) {
        const std::string line = trim(rawLine);
        if (line.empty() || line[0] == ';')
            continue;
        // Names must arrive as written: bytes that do not decode are refused, not replaced.
        if (!text::isUtf8(line))
            throw ImportError(no, "not UTF-8 text");
        if (!headerSeen) {
            if (line != kRegFileHeader)
                throw ImportError(no, missingHeader);
            headerSeen = true;
        } else if (line[0] == '[') {
            KeyOp k = parseKeyLine(line, no);
            inKey = !k.remove;
            ops.emplace_back(std::move(k));
        } else if (!inKey) {
            throw ImportError(no, "value outside a key");
        } else {
            ops.emplace_back(parseValueLine(line, no));
        }
    }
    if (!headerSeen)
        throw ImportError(1, missingHeader);
    return ops;
}

// An absent key or value is as good as a deleted one.
LSTATUS ignoreMissing(LSTATUS st) {
    return st == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : st;
}

// A key line resets current and, when creating, opens the new key into it, so later values go to
// that key; a delete leaves current reset.
LSTATUS applyOp(const Op& op, HKEY& current) {
    if (const auto* k = std::get_if<KeyOp>(&op)) {
        current.reset();
        return k->remove ? ignoreMissing(RegDeleteTree(*k->root, k->sub))
                         : RegCreateKeyEx(*k->root, k->sub, KEY_ALL_ACCESS, current);
    }
    const auto& v = std::get<ValueOp>(op);
    if (v.remove)
        return ignoreMissing(RegDeleteValue(current, v.name));
    return RegSetValueEx(current, v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
}

// Applies every operation inside one batch over every hive they touch: all or nothing.
LSTATUS applyOps(const std::vector<Op>& ops) {
    // Every root named by a key line joins the batch before any change; value lines need no entry
    // of their own, since they follow a key line of the same root.
    WriteBatch batch;
    for (const auto& op : ops) {
        if (const auto* k = std::get_if<KeyOp>(&op)) {
            const LSTATUS st = batch.include(*k->root);
            if (st != ERROR_SUCCESS)
                return st;
        }
    }
    HKEY current;
    for (const auto& op : ops) {
        const LSTATUS st = applyOp(op, current);
        // The first failing operation returns before the commit, so the batch's changes are not
        // committed.
        if (st != ERROR_SUCCESS)
            return st;
    }
    return batch.commit();
}

}  // namespace

bool importText(std::string_view raw, std::string& error) {
    std::vector<Op> ops;
    try {
        // Decoding, joining and parsing all finish before anything is written, so a bad line
        // changes nothing; only these errors carry a line number.
        ops = parseOps(joinContinuations(decodeFileText(raw)));
    } catch (const ImportError& e) {
        error = text::toUtf8(e.message());
        return false;
    }
    const LSTATUS st = applyOps(ops);
    if (st != ERROR_SUCCESS) {
        // Apply errors carry just the status text, with no line number.
        error = statusText(st);
        return false;
    }
    return true;
}

}  // namespace ostrel::registry
