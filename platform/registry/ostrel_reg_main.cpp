// ostrel-reg: query, add, delete, import and export registry keys in the hive files.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/regfile.h"
#include "platform/registry/report_root.h"
#include "platform/registry/values.h"
#include "platform/system/command_line.h"
#include "platform/system/error.h"
#include "platform/system/staged_file.h"
#include "platform/text/byte_order.h"
#include "platform/text/charset.h"
#include "platform/text/hex.h"
#include "platform/text/utf.h"

using namespace ostrel::registry;
namespace text = ostrel::text;

namespace {

// A command that failed: the message goes to stderr as one line and the exit status is 1.
enum class CommandFailure { BadArgument, Registry, File };

// Carries a failure code and a message, converted from UTF-8 to wide text, up to main, which
// prints the message and exits with 1.
struct CommandError : ostrel::CodedError<CommandFailure> {
    CommandError(CommandFailure code, const std::string& message)
        : CodedError(code, text::fromUtf8(message)) {}
    // Most failures are the user's arguments; the registry's and the files' say so.
    explicit CommandError(const std::string& message)
        : CommandError(CommandFailure::BadArgument, message) {}
};

// Turns any registry status other than ERROR_SUCCESS into a Registry failure whose message is the
// given context, a colon and the status text.
void check(LSTATUS st, const std::string& what) {
    if (st != ERROR_SUCCESS)
        throw CommandError(CommandFailure::Registry, what + ": " + statusText(st));
}

// A key path, value name or string data from the command line, which is UTF-8 whatever the
// locale: text that does not decode exactly is refused rather than written as some other name.
std::wstring utf8Arg(const std::string& arg) {
    auto wide = text::fromUtf8Exact(arg);
    if (!wide)
        throw CommandError("\"" + text::toValidUtf8(arg) + "\" is not UTF-8 text");
    return std::move(*wide);
}

KeyPath keyPathArg(const std::string& arg) {
    auto path = parseKeyPath(utf8Arg(arg));
    if (!path)
        throw CommandError("unknown root key in \"" + arg + "\" (use HKLM, HKCU or HKCR)");
    return std::move(*path);
}

// Accepts decimal, or hexadecimal after a 0x or 0X prefix, only when the whole string is consumed
// and the value is at most max: "0x10" gives 16, while "4294967296" fails against the REG_DWORD
// limit of 0xFFFFFFFF.
bool parseNumber(const std::string& s, unsigned long long max, unsigned long long& out) {
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // A sign is refused because strtoull would accept "-1" and wrap it to the largest value.
    if (s[0] == '-' || s[0] == '+')
        return false;
    out = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
    // errno catches results too large for unsigned long long, and the end check refuses trailing
    // text such as "12abc".
    return errno == 0 && end && *end == '\0' && out <= max;
}

// A value's type with its data already in the byte form handed to RegSetValueEx.
struct TypedData {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

// Hex digits in pairs, optionally separated by commas or blanks ("01ff", "01,ff").
std::vector<std::uint8_t> binaryData(const std::string& data) {
    std::string hex;
    for (char c : data) {
        if (c != ',' && c != ' ')
            hex.push_back(c);
    }
    // Separators are dropped before pairing, so "0,1ff" is read as the pairs 01 and ff; an empty
    // string gives no bytes.
    if (hex.size() % 2)
        throw CommandError("bad REG_BINARY data (odd number of hex digits)");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = text::hexDigitValue(hex[i]);
        const int low = text::hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            throw CommandError("bad REG_BINARY data");
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// Items are separated by the two characters "\0", as reg.exe takes them.
std::vector<std::uint8_t> multiStringData(const std::string& data) {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    // The loop condition only matters for empty data, which yields just the two closing zero
    // bytes; otherwise the loop ends at the break after the last item.
    while (!data.empty()) {
        std::size_t sep = data.find("\\0", pos);
        auto item = text::toUtf16LeBytes(
            utf8Arg(data.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos)));
        bytes.insert(bytes.end(), item.begin(), item.end());
        if (sep == std::string::npos)
            break;
        // Skips the two characters of the separator, so "a\0b" gives the items "a" and "b".
        pos = sep + 2;
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Type names are matched exactly and case-sensitively; any other name, or data that does not
// parse, throws a BadArgument error before anything is written.
TypedData typedData(const std::string& typeName, const std::string& data) {
    TypedData out;
    unsigned long long n = 0;
    if (typeName == "REG_SZ" || typeName == "REG_EXPAND_SZ") {
        out.type = typeName == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        out.bytes = text::toUtf16LeBytes(utf8Arg(data));
    } else if (typeName == "REG_DWORD") {
        if (!parseNumber(data, 0xFFFFFFFFull, n))
            throw CommandError("bad REG_DWORD data \"" + data + "\"");
        out.type = REG_DWORD;
        // Stored low byte first, so 1 becomes 01 00 00 00.
        text::appendLe32(out.bytes, static_cast<std::uint32_t>(n));
    } else if (typeName == "REG_QWORD") {
        if (!parseNumber(data, ~0ull, n))
            throw CommandError("bad REG_QWORD data \"" + data + "\"");
        out.type = REG_QWORD;
        text::appendLe64(out.bytes, n);
    } else if (typeName == "REG_BINARY") {
        out.type = REG_BINARY;
        out.bytes = binaryData(data);
    } else if (typeName == "REG_MULTI_SZ") {
        out.type = REG_MULTI_SZ;
        out.bytes = multiStringData(data);
    } else {
        throw CommandError("unknown type \"" + typeName + "\"");
    }
    return out;
}

// An export of the machine key can hold pass phrases: the file is private (0600) and appears
// complete or not at all, written under an unguessable temporary name that nothing already in
// the folder, a symlink least of all, can stand in for.
void writeFileAtomically(const std::string& path, const std::string& content) {
    if (!ostrel::sys::writeFileDurably(path, content, "ostrel-reg"))
        throw CommandError(CommandFailure::File,
                           "cannot write \"" + path + "\": " + std::strerror(errno));
}

using Args = std::vector<std::string>;  // the command's arguments, without its name

// query KEY [VALUE]
void queryKey(const Args& a) {
    // Parsing here reports an unknown root as an argument error before formatKey parses the same
    // text again.
    const KeyPath path = keyPathArg(a[0]);
    if (a.size() == 1) {
        std::string out;
        check(formatKey(utf8Arg(a[0]), out), "cannot read \"" + a[0] + "\"");
        std::cout << out;
        return;
    }
    HKEY key;
    check(RegOpenKeyEx(*path.root.key, path.subKey, KEY_READ, key), "cannot open \"" + a[0] + "\"");
    Value v;
    v.name = utf8Arg(a[1]);
    DWORD size = 0;
    // A first call with no buffer learns the data size; the buffer is then sized and the data
    // read.
    LSTATUS st = RegQueryValueEx(key, v.name, &v.type, nullptr, &size);
    if (st == ERROR_SUCCESS) {
        v.data.resize(size);
        st = RegQueryValueEx(key, v.name, &v.type, v.data.data(), &size);
    }
    check(st, "cannot read value \"" + a[1] + "\"");
    std::cout << formatValue(v) << "\n";
}

// add KEY [VALUE TYPE DATA]
void addKey(const Args& a) {
    const KeyPath path = keyPathArg(a[0]);
    if (path.subKey.empty())
        throw CommandError("a root key cannot be added to");
    // The operand callback leaves either one or four operands, so four means a value is given.
    const bool withValue = a.size() == 4;
    // Type and data are checked before any hive is touched, so bad data fails without a write.
    const TypedData data = withValue ? typedData(a[2], a[3]) : TypedData{};
    // Key and value in one transaction: either both are stored or neither.
    WriteBatch batch;
    // The root's hive joins the batch before the key is created; any failing step skips the
    // commit.
    LSTATUS st = batch.include(*path.root.key);
    HKEY key;
    if (st == ERROR_SUCCESS)
        st = RegCreateKeyEx(*path.root.key, path.subKey, KEY_ALL_ACCESS, key);
    if (st == ERROR_SUCCESS && withValue) {
        st = RegSetValueEx(key, utf8Arg(a[1]), data.type, data.bytes.data(),
                           static_cast<DWORD>(data.bytes.size()));
    }
    if (st == ERROR_SUCCESS)
        st = batch.commit();
    check(st, "cannot write \"" + a[0] + "\"");
}

// delete KEY [VALUE]
void deleteKey(const Args& a) {
    const KeyPath path = keyPathArg(a[0]);
    LSTATUS st;
    // One operand deletes the key's whole tree; with a value name, only that value is removed,
    // from a key that must already exist.
    if (a.size() == 1) {
        if (path.subKey.empty())
            throw CommandError("a root key cannot be deleted");
        st = RegDeleteTree(*path.root.key, path.subKey);
    } else {
        HKEY key;
        st = RegOpenKeyEx(*path.root.key, path.subKey, KEY_ALL_ACCESS, key);
        if (st == ERROR_SUCCESS)
            st = RegDeleteValue(key, utf8Arg(a[1]));
    }
    check(st, "cannot delete \"" + a[0] + "\"");
}

// import FILE.reg ("-" for standard input)
void importFile(const Args& a) {
    std::stringstream buf;
    if (a[0] == "-") {
        buf << std::cin.rdbuf();
    } else {
        // Binary mode hands the bytes unchanged to importText, which detects a UTF-16LE byte-order
        // mark itself.
        std::ifstream in(a[0], std::ios::binary);
        if (!in)
            throw CommandError(CommandFailure::File,
                               "cannot read \"" + a[0] + "\": " + std::strerror(errno));
        buf << in.rdbuf();
    }
    std::string err;
    if (!importText(buf.str(), err))
        throw CommandError(a[0] + ": " + err);
}

// export KEY [FILE]
void exportKey(const Args& a) {
    // The result is discarded: this call only reports an unknown root as an argument error before
    // the export parses the path itself.
    keyPathArg(a[0]);
    std::string out;
    check(exportTree(utf8Arg(a[0]), out), "cannot export \"" + a[0] + "\"");
    // With a FILE operand the text goes to that file; otherwise it goes to standard output, whose
    // stream state is checked after writing.
    if (a.size() == 2) {
        writeFileAtomically(a[1], out);
        return;
    }
    std::cout << out;
    if (!std::cout.good())
        throw CommandError(CommandFailure::File, "cannot write to standard output");
}

// report-root: the root that holds this account's report keys, for scripts.
void printReportRoot(const Args&) {
    std::cout << reportRootName() << "\n";
}

struct Operand {
    const char* name;
    const char* description;
    bool required;
};

constexpr Operand kKey{"KEY", "The key, beginning with HKLM, HKCU or HKCR", true};

struct Command {
    const char* name;
    const char* description;
    std::vector<Operand> operands;  // the optional ones come last, all or none of them given
    void (*run)(const Args&);
};

// Built once on first use; its order fixes the indices shared with CommandLine::operands and with
// the loop in main.
const std::vector<Command>& commands() {
    static const std::vector<Command> all{
        {"query",
         "Print the key's values, or one value, as .reg text",
         {kKey, {"VALUE", "The value's name", false}},
         queryKey},
        {"add",
         "Create the key, and set a value",
         {kKey,
          {"VALUE", "The value's name", false},
          {"TYPE", "REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_MULTI_SZ",
           false},
          {"DATA", "The value's data in the form its TYPE takes", false}},
         addKey},
        {"delete",
         "Delete a key with its whole subtree, or one value",
         {kKey, {"VALUE", "The value's name", false}},
         deleteKey},
        {"import",
         "Apply a .reg file, all or nothing; - reads standard input",
         {{"FILE", "The .reg file", true}},
         importFile},
        {"export",
         "Write the key tree as a .reg file, to standard output without FILE",
         {kKey, {"FILE", "The file to write", false}},
         exportKey},
        {"report-root", "Print the root key that holds this account's reports", {}, printReportRoot},
    };
    return all;
}

// One subcommand per command; parsing touches no hive.
struct CommandLine {
    std::unique_ptr<CLI::App> app;
    std::vector<Args> operands;  // per command, in commands()' order
};

constexpr const char* kUsage =
    "usage: ostrel-reg query KEY [VALUE] | add KEY [VALUE TYPE DATA] | delete KEY [VALUE]"
    " | import FILE.reg | export KEY [FILE] | report-root | --help | --version\n";

CommandLine makeCommandLine() {
    // Holds one operand vector per command, sized before add_option binds each operand to its
    // element; returning the CommandLine moves the vectors without moving their elements.
    CommandLine line{ostrel::sys::makeCommandLine(
                         "ostrel-reg", "Query, add, delete, import and export keys of the "
                                       "OSTREL registry hives."),
                     std::vector<Args>(commands().size())};
    ostrel::sys::setUsage(*line.app, kUsage);
    // Exactly one subcommand must be given.
    line.app->require_subcommand(1);
    for (std::size_t i = 0; i < commands().size(); ++i) {
        const Command& command = commands()[i];
        CLI::App* sub = line.app->add_subcommand(command.name, command.description);
        line.operands[i].resize(command.operands.size());
        std::size_t optional = 0;
        for (std::size_t j = 0; j < command.operands.size(); ++j) {
            const Operand& operand = command.operands[j];
            // Each operand is positional, named after its Operand entry, and bound to slot j of
            // this command's vector.
            CLI::Option* option = sub->add_option(operand.name, line.operands[i][j],
                                                  operand.description);
            if (operand.required)
                option->required();
            else
                ++optional;
        }
        // The optional operands go together: a value's name, type and data, all or none.
        Args& given = line.operands[i];
        const std::size_t all = command.operands.size();
        // Runs after this subcommand's operands are parsed and counts the positional ones given;
        // for add, all is 4 and optional is 3, so 1 or 4 operands pass and 2 or 3 throw a
        // validation error.
        sub->callback([sub, &given, all, optional] {
            std::size_t count = 0;
            for (const CLI::Option* option : sub->get_options())
                count += option->get_positional() ? option->count() : 0;
            if (count != all && count != all - optional)
                throw CLI::ValidationError("VALUE TYPE DATA", "they go together");
            // Drops the slots that were not filled, so each command tells what was given from
            // a.size(): "query KEY" runs with one operand.
            given.resize(count);
        });
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    text::initLocale();
    CommandLine line = makeCommandLine();
    // A returned code ends the program before any command runs.
    if (const auto code = ostrel::sys::parseCommandLine(*line.app, argc, argv, 2))
        return *code;
    try {
        // Only the command named by the parsed subcommand runs.
        for (std::size_t i = 0; i < commands().size(); ++i) {
            if (line.app->got_subcommand(commands()[i].name))
                commands()[i].run(line.operands[i]);
        }
        return 0;
    } catch (const CommandError& e) {
        std::cerr << "ostrel-reg: " << text::toUtf8(e.message()) << "\n";
        return 1;
    }
}
