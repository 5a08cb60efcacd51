// ostrel-profiles: inspect and seed the profile database behind admin_protocol.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin_protocol/profile_properties.h"
#include "admin_protocol/profile_store.h"
#include "platform/system/command_line.h"
#include "platform/system/error.h"
#include "platform/text/byte_order.h"
#include "platform/text/charset.h"
#include "platform/text/hex.h"
#include "platform/text/utf.h"

namespace {

namespace profiles = ostrel::profiles;
using profiles::ProfileStore;
using profiles::StoredValue;

// Exit codes: 2 for a wrong command line, 3 for a failing database, 1 for a missing value.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

// What failed: the command line (exit 2) or the database (exit 3).
enum class ProfilesFailure { Usage, Database };
using ProfilesError = ostrel::CodedError<ProfilesFailure>;

// Every failure leaves by this exception; main prints the message, read from the local charset
// into wide text, and turns Usage into exit 2 and Database into exit 3.
[[noreturn]] void fail(ProfilesFailure code, const std::string& message) {
    throw ProfilesError(code, ostrel::text::fromLocal(message));
}

[[noreturn]] void usageError(const std::string& message) {
    fail(ProfilesFailure::Usage, message);
}

// Installed as the command line's usage text by makeCommandLine.
const char* const kUsage =
    "usage: ostrel-profiles set-flags KEY N | set-text KEY PROPERTY TEXT | "
    "set-uint KEY PROPERTY N | set-bytes KEY PROPERTY HEX | get KEY PROPERTY | "
    "set-active 0|1 | list KEY | list-objects | --help | --version\n";

// Decimal or 0x-prefixed hexadecimal, the whole argument, within [min, max].
std::int64_t parseNumber(const std::string& text, std::int64_t min, std::int64_t max) {
    // Hex needs "0x" and at least one digit after it; "0x" alone is read as decimal and fails at
    // the x. Spaces, tabs and plus signs are refused because strtoll would take them as leading
    // blanks or a sign, and so is a minus after 0x. "0x10" gives 16, and "-5" passes only when min
    // allows it.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.find_first_of(" \t+") != std::string::npos ||
        (hex && digits[0] == '-')) {
        usageError("not a number: " + text);
    }
    // Cleared so that ERANGE can only come from this strtoll.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
    // end must reach the terminator, so trailing text as in "12a" or "0x1g" is refused.
    if (*end != '\0' || errno == ERANGE || n < min || n > max) {
        usageError("not a number in range: " + text);
    }
    return n;
}

std::int32_t parseProperty(const std::string& text) {
    // The full int32 range, negatives included.
    return static_cast<std::int32_t>(parseNumber(text, INT32_MIN, INT32_MAX));
}

std::uint32_t parseUint32(const std::string& text) {
    // "-1" fails the 0 lower bound instead of wrapping to 0xFFFFFFFF.
    return static_cast<std::uint32_t>(parseNumber(text, 0, UINT32_MAX));
}

std::vector<std::uint8_t> parseHex(const std::string& text) {
    // The empty string passes as zero bytes; "0910" gives {0x09, 0x10}.
    if (text.size() % 2 != 0) {
        usageError("hex bytes need an even number of digits");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = ostrel::text::hexDigitValue(text[i]);
        const int low = ostrel::text::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            usageError("not hex: " + text);
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    return ostrel::text::hexEncode(bytes.data(), bytes.size());
}

std::wstring wide(const std::string& arg) {
    return ostrel::text::fromLocal(arg);
}

void check(int status, const char* what) {
    // Any status but ADMIN_OK becomes a Database failure naming the step, describeStatus's text
    // and the number, and so exits 3.
    if (status != ADMIN_OK) {
        fail(ProfilesFailure::Database, std::string(what) + " failed: " +
                                            profiles::describeStatus(status) + " (status " +
                                            std::to_string(status) + ")");
    }
}

// One run of a command: its operands and the store, opened on demand so that a bad argument is
// reported before the database is touched.
struct Invocation {
    // Holds references only, so it must not outlive the store and operands that run() owns.
    ProfileStore& store;
    const std::vector<std::string>& operands;

    const std::string& arg(std::size_t index) const { return operands.at(index); }
    void openStore() { check(store.open(), ("opening " + store.path()).c_str()); }
};

// Expects an open store; the caller has already parsed its operands and opened it. Type and flags
// are fixed to kPropertyType and kWriteFlags, and the name comes from the property table, empty
// for a number the table does not hold.
int setBytes(Invocation& call, std::vector<std::uint8_t> data) {
    StoredValue v;
    v.id = parseProperty(call.arg(1));
    v.type = profiles::kPropertyType;
    v.name = profiles::propertyName(v.id);
    v.flags = profiles::kWriteFlags;
    v.data = std::move(data);
    check(call.store.setValue(wide(call.arg(0)), v), "writing the value");
    return kExitOk;
}

int setFlags(Invocation& call) {
    // Parsed before the store is opened, so a bad N exits 2 without touching the database.
    const std::uint32_t flags = parseUint32(call.arg(1));
    call.openStore();
    check(call.store.setFlags(wide(call.arg(0)), flags), "writing the flags");
    return kExitOk;
}

int setText(Invocation& call) {
    // Called for its check only; setBytes parses the property again.
    parseProperty(call.arg(1));
    // "ab" ends up stored as the six bytes 61 00 62 00 00 00.
    const std::wstring text = wide(call.arg(2));
    call.openStore();
    // Characters plus a NUL, UTF-16LE; the empty text as a zero-length value.
    return setBytes(call, text.empty() ? std::vector<std::uint8_t>()
                                       : ostrel::text::toUtf16LeBytes(text, true));
}

int setUint(Invocation& call) {
    const std::uint32_t number = parseUint32(call.arg(2));
    parseProperty(call.arg(1));
    call.openStore();
    // 7 is stored as 07 00 00 00.
    const auto bytes = ostrel::text::le32Bytes(number);
    return setBytes(call, {bytes.begin(), bytes.end()});
}

int setHexBytes(Invocation& call) {
    auto bytes = parseHex(call.arg(2));
    parseProperty(call.arg(1));
    call.openStore();
    return setBytes(call, std::move(bytes));
}

int getValue(Invocation& call) {
    const auto id = parseProperty(call.arg(1));
    call.openStore();
    StoredValue v;
    const int status = call.store.getValue(wide(call.arg(0)), id, v);
    // A missing value exits 1 with a message on stderr; every other failure goes through check and
    // exits 3.
    if (status == ADMIN_NOT_FOUND) {
        std::fprintf(stderr, "ostrel-profiles: no value %d for %s\n", id, call.arg(0).c_str());
        return kExitNotFound;
    }
    check(status, "reading the value");
    // A zero-length value prints an empty line.
    std::printf("%s\n", toHex(v.data).c_str());
    return kExitOk;
}

int setActive(Invocation& call) {
    const std::string arg = call.arg(0);
    // Only the exact strings 0 and 1 are accepted; "01" or "true" are usage errors.
    if (arg != "0" && arg != "1") {
        usageError("set-active takes 0 or 1");
    }
    call.openStore();
    check(call.store.setActive(arg == "1"), "writing the state");
    return kExitOk;
}

int list(Invocation& call) {
    call.openStore();
    const std::wstring key = wide(call.arg(0));
    std::uint32_t flags = 0;
    const int status = call.store.getFlags(key, flags);
    // An object may have values but no flags row, so ADMIN_NOT_FOUND only leaves out the flags
    // line; an unknown key prints nothing and exits 0.
    if (status == ADMIN_OK) {
        std::printf("flags\t0x%x\n", flags);
    } else if (status != ADMIN_NOT_FOUND) {
        check(status, "reading the flags");
    }
    std::vector<StoredValue> values;
    check(call.store.listValues(key, values), "listing the values");
    for (const auto& v : values) {
        std::printf("%d\t%s\t0x%x\t%s\n", v.id, ostrel::text::toLocal(v.name).c_str(), v.flags,
                    toHex(v.data).c_str());
    }
    return kExitOk;
}

// One field of a list-objects line: tabs and line ends inside it would split the line.
std::string field(const std::wstring& text) {
    std::string out;
    for (const char c : ostrel::text::toLocal(text)) {
        switch (c) {
            // The backslash is doubled so that a written escape cannot be confused with text: a
            // real tab shows as backslash-t, while a literal backslash followed by t shows as two
            // backslashes and t.
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Kind, display name and identifier of every object, one line each, in the console's order.
// Reading only: a missing database is an error here and is not made.
int listObjects(Invocation& call) {
    // ExistingReadOnly answers a missing file with ADMIN_NO_DATABASE, so this prints the error and
    // exits 3 instead of making an empty database.
    check(call.store.open(profiles::OpenMode::ExistingReadOnly),
          ("opening " + call.store.path()).c_str());
    std::vector<profiles::ProfileObject> objects;
    check(call.store.listObjects(objects), "listing the objects");
    for (const auto& object : objects) {
        std::printf("%s\t%s\t%s\n", field(object.kind).c_str(), field(object.name).c_str(),
                    field(object.key).c_str());
    }
    return kExitOk;
}

// An operand of a command: its name in the usage and its line in --help.
struct Operand {
    const char* name;
    const char* description;
};

constexpr Operand kKey{"KEY", "The object's identifier, such as <application id=\"1\"/>"};
constexpr Operand kProperty{"PROPERTY", "The property number"};

// operands gives the positional order, which is also the index Invocation::arg uses.
struct Command {
    const char* name;
    const char* description;
    std::vector<Operand> operands;
    int (*run)(Invocation&);
};

const std::vector<Command>& commands() {
    // Built once; its order is the index into CommandLine::operands, so makeCommandLine and run
    // must walk the same vector.
    static const std::vector<Command> all{
        {"set-flags", "Set the object's flags word", {kKey, {"N", "The flags word"}}, setFlags},
        {"set-text",
         "Store TEXT as UTF-16LE with a final NUL",
         {kKey, kProperty, {"TEXT", "The text to store"}},
         setText},
        {"set-uint",
         "Store an unsigned number, 4 bytes little-endian",
         {kKey, kProperty, {"N", "The number"}},
         setUint},
        {"set-bytes",
         "Store the bytes given as hex digits",
         {kKey, kProperty, {"HEX", "The bytes, two hex digits each"}},
         setHexBytes},
        {"get", "Print the stored bytes as hex", {kKey, kProperty}, getValue},
        {"set-active",
         "Set the product's \"protection active\" state",
         {{"STATE", "1 for active, 0 for inactive"}},
         setActive},
        {"list", "Print the object's flags and properties", {kKey}, list},
        {"list-objects", "Print every object of the database, one line each", {}, listObjects},
    };
    return all;
}

// Seeding a fresh machine: the commands that write make the database's folder.
void makeFolderForWrites(const std::string& command, const ProfileStore& store) {
    // A prefix test: the five set- commands make the folder, while get and the list commands do
    // not. It runs before the command checks its operands, so the folder may be made even when the
    // command then fails.
    if (command.rfind("set-", 0) != 0) {
        return;
    }
    const auto folder = std::filesystem::path(store.path()).parent_path();
    std::error_code ignored;  // opening the database reports a folder that could not be made
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
    }
}

// One subcommand per command, each operand a required positional; parsing touches nothing.
struct CommandLine {
    std::unique_ptr<CLI::App> app;
    std::vector<std::vector<std::string>> operands;  // per command, in commands()' order
};

CommandLine makeCommandLine() {
    // add_option binds each operand to its string in operands by reference, so the vectors are
    // sized here and never resized. Returning line moves the outer vector, and its element buffers
    // keep their addresses.
    CommandLine line{ostrel::sys::makeCommandLine(
                         "ostrel-profiles", "Show and seed the OSTREL profile database. Numbers "
                                            "are decimal or 0x hexadecimal."),
                     std::vector<std::vector<std::string>>(commands().size())};
    ostrel::sys::setUsage(*line.app, kUsage);
    // Exactly one subcommand per run.
    line.app->require_subcommand(1);
    for (std::size_t i = 0; i < commands().size(); ++i) {
        const Command& command = commands()[i];
        CLI::App* sub = line.app->add_subcommand(command.name, command.description);
        line.operands[i].resize(command.operands.size());
        for (std::size_t j = 0; j < command.operands.size(); ++j) {
            sub->add_option(command.operands[j].name, line.operands[i][j],
                            command.operands[j].description)
                ->required();
        }
    }
    return line;
}

int run(CLI::App& app, const std::vector<std::vector<std::string>>& operands) {
    // One store for the run; each command opens it itself, after its own argument checks.
    ProfileStore store(profiles::databasePath());
    for (std::size_t i = 0; i < commands().size(); ++i) {
        const Command& command = commands()[i];
        if (app.got_subcommand(command.name)) {
            makeFolderForWrites(command.name, store);
            Invocation call{store, operands[i]};
            return command.run(call);
        }
    }
    // Reached only when no known subcommand was given.
    usageError("a command is needed");
}

}  // namespace

int main(int argc, char** argv) {
    // Set before any conversion between the local charset and wide text.
    ostrel::text::initLocale();
    CommandLine line = makeCommandLine();
    // --help and --version are answered before the database is opened.
    if (const auto code = ostrel::sys::parseCommandLine(*line.app, argc, argv, kExitUsage))
        return *code;
    try {
        return run(*line.app, line.operands);
    } catch (const ProfilesError& e) {
        std::fprintf(stderr, "ostrel-profiles: %s\n", ostrel::text::toLocal(e.message()).c_str());
        return e.code() == ProfilesFailure::Usage ? kExitUsage : kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel-profiles: %s\n", e.what());
        return kExitFailure;
    }
}
