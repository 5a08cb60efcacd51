// ostrel-profiles: inspect and seed the profile database behind admin_protocol.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin_protocol/profile_store.h"
#include "platform/system/program_info.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"

namespace {

using ostrel::profiles::ProfileStore;
using ostrel::profiles::StoredValue;

constexpr std::uint32_t kWriteFlags = 0x4000;  // what the console's writers store
constexpr std::int32_t kPropertyType = 1;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const kUsage =
    "usage: ostrel-profiles set-flags KEY N | set-text KEY PROPERTY TEXT | "
    "set-uint KEY PROPERTY N | set-bytes KEY PROPERTY HEX | get KEY PROPERTY | "
    "set-active 0|1 | list KEY | --help | --version";

// Decimal or 0x-prefixed hexadecimal, the whole argument, within [min, max].
std::int64_t parseNumber(const std::string& text, std::int64_t min, std::int64_t max) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.find_first_of(" \t+") != std::string::npos ||
        (hex && digits[0] == '-')) {
        throw UsageError("not a number: " + text);
    }
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0' || errno == ERANGE || n < min || n > max) {
        throw UsageError("not a number in range: " + text);
    }
    return n;
}

std::int32_t parseProperty(const std::string& text) {
    return static_cast<std::int32_t>(parseNumber(text, INT32_MIN, INT32_MAX));
}

std::vector<std::uint8_t> parseHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        throw UsageError("hex bytes need an even number of digits");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            throw UsageError("not hex: " + text);
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::wstring propertyName(std::int32_t id) {
    switch (id) {
        case 910:
            return L"Public Documentation";
        case 950:
            return L"CommunityProgramId";
        case 951:
            return L"CommunityRevisionNumber";
        case 952:
            return L"CommunityContributor";
        case 953:
            return L"CommunityRevisionDescription";
        case 954:
            return L"CommunityContributorAccount";
        default:
            return L"";
    }
}

std::wstring wide(const std::string& arg) {
    return ostrel::text::fromLocal(arg);
}

void check(int status, const char* what) {
    if (status != ADMIN_OK) {
        throw std::runtime_error(std::string(what) + " failed (status " + std::to_string(status) +
                                 ")");
    }
}

void requireArgs(int argc, int wanted) {
    if (argc != wanted) {
        throw UsageError(kUsage);
    }
}

int setBytes(ProfileStore& store, const std::string& key, const std::string& property,
             std::vector<std::uint8_t> data) {
    StoredValue v;
    v.id = parseProperty(property);
    v.type = kPropertyType;
    v.name = propertyName(v.id);
    v.flags = kWriteFlags;
    v.data = std::move(data);
    check(store.setValue(wide(key), v), "writing the value");
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        throw UsageError(kUsage);
    }
    const std::string cmd = argv[1];
    const bool writes = cmd.rfind("set-", 0) == 0;
    ProfileStore store(ostrel::profiles::databasePath());
    if (writes) {
        // Seeding a fresh machine: make the database's folder.
        const auto folder = std::filesystem::path(store.path()).parent_path();
        std::error_code ignored;
        if (!folder.empty()) {
            std::filesystem::create_directories(folder, ignored);
        }
    }
    auto openStore = [&] { check(store.open(), ("opening " + store.path()).c_str()); };

    if (cmd == "set-flags") {
        requireArgs(argc, 4);
        const auto flags = static_cast<std::uint32_t>(parseNumber(argv[3], 0, UINT32_MAX));
        openStore();
        check(store.setFlags(wide(argv[2]), flags), "writing the flags");
        return 0;
    }
    if (cmd == "set-text") {
        requireArgs(argc, 5);
        parseProperty(argv[3]);
        const std::wstring text = wide(argv[4]);
        openStore();
        // Characters plus a NUL, UTF-16LE; the empty text as a zero-length value.
        return setBytes(
            store, argv[2], argv[3],
            text.empty() ? std::vector<std::uint8_t>() : ostrel::text::toUtf16LeBytes(text, true));
    }
    if (cmd == "set-uint") {
        requireArgs(argc, 5);
        const auto n = static_cast<std::uint32_t>(parseNumber(argv[4], 0, UINT32_MAX));
        parseProperty(argv[3]);
        openStore();
        return setBytes(store, argv[2], argv[3],
                        {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                         static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    }
    if (cmd == "set-bytes") {
        requireArgs(argc, 5);
        auto bytes = parseHex(argv[4]);
        parseProperty(argv[3]);
        openStore();
        return setBytes(store, argv[2], argv[3], std::move(bytes));
    }
    if (cmd == "get") {
        requireArgs(argc, 4);
        const auto id = parseProperty(argv[3]);
        openStore();
        StoredValue v;
        const int status = store.getValue(wide(argv[2]), id, v);
        if (status == ADMIN_NOT_FOUND) {
            std::fprintf(stderr, "ostrel-profiles: no value %d for %s\n", id, argv[2]);
            return 1;
        }
        check(status, "reading the value");
        std::printf("%s\n", toHex(v.data).c_str());
        return 0;
    }
    if (cmd == "set-active") {
        requireArgs(argc, 3);
        const std::string arg = argv[2];
        if (arg != "0" && arg != "1") {
            throw UsageError("set-active takes 0 or 1");
        }
        openStore();
        check(store.setActive(arg == "1"), "writing the state");
        return 0;
    }
    if (cmd == "list") {
        requireArgs(argc, 3);
        openStore();
        const std::wstring key = wide(argv[2]);
        std::uint32_t flags = 0;
        const int status = store.getFlags(key, flags);
        if (status == ADMIN_OK) {
            std::printf("flags\t0x%x\n", flags);
        } else if (status != ADMIN_NOT_FOUND) {
            check(status, "reading the flags");
        }
        std::vector<StoredValue> values;
        check(store.listValues(key, values), "listing the values");
        for (const auto& v : values) {
            std::printf("%d\t%s\t0x%x\t%s\n", v.id, ostrel::text::toLocal(v.name).c_str(), v.flags,
                        toHex(v.data).c_str());
        }
        return 0;
    }
    throw UsageError(kUsage);
}

}  // namespace

int main(int argc, char** argv) {
    ostrel::text::initLocale();
    // Answered before the database is opened.
    if (argc >= 2) {
        const auto request = ostrel::sys::infoRequest(argv[1]);
        if (const auto code = ostrel::sys::answerInfoRequest(request, "ostrel-profiles",
                                                             std::string(kUsage) + "\n"))
            return *code;
    }
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ostrel-profiles: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel-profiles: %s\n", e.what());
        return 3;
    }
}
