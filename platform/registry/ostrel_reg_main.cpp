// ostrel-reg: query, add, delete, import and export registry keys in the hive files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/regfile.h"
#include "platform/registry/values.h"
#include "platform/system/program_info.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"

using namespace ostrel::registry;
namespace text = ostrel::text;

namespace {

constexpr const char* kUsage =
    "usage: ostrel-reg query KEY [VALUE] | add KEY [VALUE TYPE DATA] | delete KEY [VALUE]"
    " | import FILE.reg | export KEY [FILE] | --help | --version\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

int fail(const std::string& what) {
    std::cerr << "ostrel-reg: " << what << "\n";
    return 1;
}

int failStatus(const std::string& what, LSTATUS st) {
    return fail(what + ": " + statusText(st));
}

bool openPath(const std::string& arg, const HKEY*& root, std::wstring& sub, std::string& err) {
    std::wstring rootName;
    if (!parseKeyPath(text::fromUtf8(arg), root, rootName, sub)) {
        err = "unknown root key in \"" + arg + "\" (use HKLM, HKCU or HKCR)";
        return false;
    }
    return true;
}

bool parseNumber(const std::string& s, unsigned long long max, unsigned long long& out) {
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (s[0] == '-' || s[0] == '+')
        return false;
    out = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == '\0' && out <= max;
}

bool buildData(const std::string& typeName, const std::string& data, DWORD& type,
               std::vector<std::uint8_t>& bytes, std::string& err) {
    unsigned long long n = 0;
    if (typeName == "REG_SZ" || typeName == "REG_EXPAND_SZ") {
        type = typeName == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        bytes = text::toUtf16LeBytes(text::fromUtf8(data));
    } else if (typeName == "REG_DWORD") {
        if (!parseNumber(data, 0xFFFFFFFFull, n))
            return err = "bad REG_DWORD data \"" + data + "\"", false;
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    } else if (typeName == "REG_QWORD") {
        if (!parseNumber(data, ~0ull, n))
            return err = "bad REG_QWORD data \"" + data + "\"", false;
        type = REG_QWORD;
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    } else if (typeName == "REG_BINARY") {
        type = REG_BINARY;
        std::string hex;
        for (char c : data) {
            if (c != ',' && c != ' ')
                hex.push_back(c);
        }
        if (hex.size() % 2)
            return err = "bad REG_BINARY data (odd number of hex digits)", false;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            unsigned long long b = 0;
            if (!parseNumber("0x" + hex.substr(i, 2), 0xFF, b))
                return err = "bad REG_BINARY data", false;
            bytes.push_back(static_cast<std::uint8_t>(b));
        }
    } else if (typeName == "REG_MULTI_SZ") {
        // Items are separated by the two characters "\0", as reg.exe takes them.
        type = REG_MULTI_SZ;
        std::size_t pos = 0;
        while (!data.empty()) {
            std::size_t sep = data.find("\\0", pos);
            auto item = text::toUtf16LeBytes(text::fromUtf8(
                data.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos)));
            bytes.insert(bytes.end(), item.begin(), item.end());
            if (sep == std::string::npos)
                break;
            pos = sep + 2;
        }
        bytes.push_back(0);
        bytes.push_back(0);
    } else {
        err = "unknown type \"" + typeName + "\"";
        return false;
    }
    return true;
}

// Writes the file beside its final name and renames it, so no half-written export is left.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& err) {
    std::string tmp = path + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            err = "cannot write \"" + path + "\": " + std::strerror(errno);
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        err = "cannot write \"" + path + "\": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    text::initLocale();
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty())
        return usage();
    if (const auto code =
            ostrel::sys::answerInfoRequest(ostrel::sys::infoRequest(a[0]), "ostrel-reg", kUsage))
        return *code;
    const std::string cmd = a[0];
    const HKEY* root = nullptr;
    std::wstring sub;
    std::string err;

    if (cmd == "query" && (a.size() == 2 || a.size() == 3)) {
        if (!openPath(a[1], root, sub, err))
            return fail(err);
        if (a.size() == 2) {
            std::string out;
            LSTATUS st = formatKey(text::fromUtf8(a[1]), out);
            if (st != ERROR_SUCCESS)
                return failStatus("cannot read \"" + a[1] + "\"", st);
            std::cout << out;
            return 0;
        }
        HKEY key;
        LSTATUS st = RegOpenKeyEx(*root, sub, KEY_READ, key);
        if (st != ERROR_SUCCESS)
            return failStatus("cannot open \"" + a[1] + "\"", st);
        Value v;
        v.name = text::fromUtf8(a[2]);
        DWORD size = 0;
        st = RegQueryValueEx(key, v.name, &v.type, nullptr, &size);
        if (st == ERROR_SUCCESS) {
            v.data.resize(size);
            st = RegQueryValueEx(key, v.name, &v.type, v.data.data(), &size);
        }
        if (st != ERROR_SUCCESS)
            return failStatus("cannot read value \"" + a[2] + "\"", st);
        std::cout << formatValue(v) << "\n";
        return 0;
    }
    if (cmd == "add" && (a.size() == 2 || a.size() == 5)) {
        if (!openPath(a[1], root, sub, err))
            return fail(err);
        if (sub.empty())
            return fail("a root key cannot be added to");
        DWORD type = 0;
        std::vector<std::uint8_t> bytes;
        if (a.size() == 5 && !buildData(a[3], a[4], type, bytes, err))
            return fail(err);
        // Key and value in one transaction: either both are stored or neither.
        WriteBatch batch;
        LSTATUS st = batch.include(*root);
        HKEY key;
        if (st == ERROR_SUCCESS)
            st = RegCreateKeyEx(*root, sub, KEY_ALL_ACCESS, key);
        if (st == ERROR_SUCCESS && a.size() == 5) {
            st = RegSetValueEx(key, text::fromUtf8(a[2]), type, bytes.data(),
                               static_cast<DWORD>(bytes.size()));
        }
        if (st == ERROR_SUCCESS)
            st = batch.commit();
        if (st != ERROR_SUCCESS)
            return failStatus("cannot write \"" + a[1] + "\"", st);
        return 0;
    }
    if (cmd == "delete" && (a.size() == 2 || a.size() == 3)) {
        if (!openPath(a[1], root, sub, err))
            return fail(err);
        LSTATUS st;
        if (a.size() == 2) {
            if (sub.empty())
                return fail("a root key cannot be deleted");
            st = RegDeleteTree(*root, sub);
        } else {
            HKEY key;
            st = RegOpenKeyEx(*root, sub, KEY_ALL_ACCESS, key);
            if (st == ERROR_SUCCESS)
                st = RegDeleteValue(key, text::fromUtf8(a[2]));
        }
        if (st != ERROR_SUCCESS)
            return failStatus("cannot delete \"" + a[1] + "\"", st);
        return 0;
    }
    if (cmd == "import" && a.size() == 2) {
        std::stringstream buf;
        if (a[1] == "-") {
            buf << std::cin.rdbuf();
        } else {
            std::ifstream in(a[1], std::ios::binary);
            if (!in)
                return fail("cannot read \"" + a[1] + "\": " + std::strerror(errno));
            buf << in.rdbuf();
        }
        if (!importText(buf.str(), err))
            return fail(a[1] + ": " + err);
        return 0;
    }
    if (cmd == "export" && (a.size() == 2 || a.size() == 3)) {
        if (!openPath(a[1], root, sub, err))
            return fail(err);
        std::string out;
        LSTATUS st = exportTree(text::fromUtf8(a[1]), out);
        if (st != ERROR_SUCCESS)
            return failStatus("cannot export \"" + a[1] + "\"", st);
        if (a.size() == 2) {
            std::cout << out;
            return std::cout.good() ? 0 : fail("cannot write to standard output");
        }
        return writeFileAtomically(a[2], out, err) ? 0 : fail(err);
    }
    return usage();
}
