// ostrel-profiles as administrators and scripts use it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_stores.h"

using ostrel::test::TempProfileDb;

namespace {

struct Result {
    int exitCode;
    std::string out;
};

// Wraps the argument in single quotes for `sh`, and turns each single quote inside it into '\''
// (close the quote, add an escaped quote, reopen). For example, it's becomes 'it'\''s', so the
// tool receives every argument unchanged.
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs the tool at the build-time path OSTREL_PROFILES_TOOL through the shell, with each argument
// quoted. " 2>&1" sends errors into the same captured text. Output is read in 256-byte pieces; a
// longer line only arrives in several pieces, which are joined.
Result RunTool(const std::vector<std::string>& args) {
    std::string cmd = OSTREL_PROFILES_TOOL;
    for (const auto& a : args) {
        cmd += ' ';
        cmd += Quote(a);
    }
    cmd += " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 256> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe)) {
        out += buf.data();
    }
    // pclose gives a wait status. The exit code is -1 when `popen` failed or the tool did not exit
    // normally, for example when a signal ended it.
    const int status = pipe ? pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Each test gets its own temporary profile database. The tool, started through `popen`, inherits
// the test's environment, so it finds the database there.
class ProfilesCli : public ::testing::Test {
  protected:
    TempProfileDb db_;
};

// The text is stored as UTF-16LE with a terminator: "abc" becomes 61 00 62 00 63 00 00 00. Empty
// text stores no bytes at all. The property number may be written in hex (0x3B6 is 950). An
// unsigned value is stored little-endian: 0x01020304 becomes 04030201, and 4294967295 becomes
// ffffffff.
TEST_F(ProfilesCli, WritesAndReadsTheStoredBytes) {
    const std::string key = "<application id=\"1\"/>";
    struct Case {
        std::vector<std::string> set;
        std::string property;
        std::string hex;
    };
    const Case cases[] = {
        {{"set-text", key, "910", "abc"}, "910", "6100620063000000"},
        {{"set-text", key, "910", ""}, "910", ""},
        {{"set-uint", key, "0x3B6", "0x01020304"}, "950", "04030201"},
        {{"set-uint", key, "951", "4294967295"}, "951", "ffffffff"},
        {{"set-bytes", key, "952", "00ff10"}, "952", "00ff10"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RunTool(c.set).exitCode, 0);
        const Result got = RunTool({"get", key, c.property});
        EXPECT_EQ(got.exitCode, 0);
        EXPECT_EQ(got.out, c.hex + "\n");
    }
    // The second case leaves 910 holding empty text, and the listed line for 910 ends with an
    // empty field after the flags.
    const Result list = RunTool({"list", key});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.out.find("910\tPublic Documentation\t0x4000\t\n"), std::string::npos)
        << list.out;
}

// An object with flags but no value: `get` exits 1 to mean "absent", which is not an argument
// error. `list` prints only the flags line.
TEST_F(ProfilesCli, AbsentValueExitsOne) {
    ASSERT_EQ(RunTool({"set-flags", "<a/>", "0x11"}).exitCode, 0);
    EXPECT_EQ(RunTool({"get", "<a/>", "910"}).exitCode, 1);
    EXPECT_EQ(RunTool({"list", "<a/>"}).out, "flags\t0x11\n");
    EXPECT_EQ(RunTool({"set-active", "1"}).exitCode, 0);
}

// Each call is refused in a different way: no command, an unknown command, a missing property, a
// non-numeric property, a negative value, 2^32 (one past the largest 32-bit value), an odd number
// of hex digits, non-hex digits, an active state of 2, and a bare "0x". Each must exit nonzero and
// print exactly one line.
TEST_F(ProfilesCli, BadArgumentsFailWithOneLine) {
    const std::vector<std::string> bad[] = {
        {},
        {"frobnicate"},
        {"get", "<a/>"},
        {"get", "<a/>", "12x"},
        {"set-uint", "<a/>", "950", "-1"},
        {"set-uint", "<a/>", "950", "4294967296"},
        {"set-bytes", "<a/>", "950", "abc"},
        {"set-bytes", "<a/>", "950", "zz"},
        {"set-active", "2"},
        {"set-flags", "<a/>", "0x"},
    };
    for (const auto& args : bad) {
        const Result r = RunTool(args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

// A text file the size of a header page cannot be opened as SQLite. The exit code must be above 1,
// so it cannot be confused with an absent value.
TEST_F(ProfilesCli, UnopenableDatabaseFails) {
    const std::string bad = db_.folder() + "/bad.db";
    FILE* f = fopen(bad.c_str(), "w");
    fputs("this is no database, just enough text to fill a header page of sqlite....", f);
    fclose(f);
    setenv("OSTREL_PROFILE_DB", bad.c_str(), 1);
    const Result r = RunTool({"get", "<a/>", "910"});
    EXPECT_GT(r.exitCode, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

// The list the console's tree shows, for scripts: kind, display name and key per line, grouped
// by kind and sorted by name without regard to case; objects with only values are listed too.
TEST_F(ProfilesCli, ListObjectsPrintsTheConsolesList) {
    // With no database file yet, `list-objects` exits 3 and must not create the file.
    const Result missing = RunTool({"list-objects"});
    EXPECT_EQ(missing.exitCode, 3) << missing.out;
    EXPECT_FALSE(std::filesystem::exists(db_.path())) << "listing made a database";

    // The seeded keys include an escaped quote inside an attribute, an object with only flags, an
    // object with only a value, and a key that is not a tag and contains a tab.
    const std::vector<std::vector<std::string>> seed = {
        {"set-flags", "<application id=\"notepad\" name=\"Notepad\"/>", "0x11"},
        {"set-text", "<application id=\"calc\"/>", "910", "x"},
        {"set-flags", "<application id=\"z\" name=\"alpha \\\"quoted\\\"\"/>", "1"},
        {"set-text", "<component type=\"shared\" id=\"web\"/>", "910", "y"},
        {"set-flags", "<component type=\"shared\" id=\"web\"/>", "0"},
        {"set-flags", "tab\tkey", "1"},
    };
    for (const auto& args : seed) {
        ASSERT_EQ(RunTool(args).exitCode, 0);
    }
    const Result r = RunTool({"list-objects"});
    EXPECT_EQ(r.exitCode, 0);
    // A key that is not a tag gets an empty kind and shows the key itself as its name, with the
    // tab written as \t. The display name comes from `name`, or else from `id`. In the key column
    // each backslash is doubled. The empty kind sorts first, and within a kind alpha, calc,
    // Notepad sort without regard to case.
    EXPECT_EQ(
        r.out,
        "\ttab\\tkey\ttab\\tkey\n"
        "application\talpha \"quoted\"\t<application id=\"z\" name=\"alpha \\\\\"quoted\\\\\"\"/>\n"
        "application\tcalc\t<application id=\"calc\"/>\n"
        "application\tNotepad\t<application id=\"notepad\" name=\"Notepad\"/>\n"
        "component\tweb\t<component type=\"shared\" id=\"web\"/>\n");
}

}  // namespace
