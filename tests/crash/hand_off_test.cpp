// The environment faultpost is started with: a UTF-8 charset whatever the crashed process's
// locale, its language and formats untouched.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "crash/handler/hand_off.h"

namespace {

using Entries = std::set<std::string>;

// Builds space-separated entries for the eleven categories besides LC_CTYPE and LC_ALL, all with
// one value. The LC_ALL cases expect these to replace LC_ALL.
std::string categories(const std::string& value) {
    std::string out;
    for (const char* name :
         {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_PAPER",
          "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
        out += std::string(out.empty() ? "" : " ") + name + "=" + value;
    return out;
}

// Splits on single spaces into a set, so order does not count and duplicates collapse. Empty
// values such as "LANG=" stay as entries.
Entries split(const std::string& text) {
    Entries out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(' ', start);
        out.insert(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// The variable that decides the charset is checked in the order LC_ALL, then LC_CTYPE, then LANG.
// In these cases only C.UTF-8 there counts as UTF-8: xx_NOWHERE.UTF-8 and an empty LC_CTYPE both
// get LC_CTYPE=C.UTF-8. LC_ALL is removed. Its value overrides any existing category, as in
// LC_MESSAGES=C.UTF-8 becoming POSIX.
TEST(HandOffEnvironment, TheCharsetBecomesUtf8AndNothingElseChanges) {
    struct Case {
        std::string before, after;  // entries separated by spaces
    };
    const Case cases[] = {
        // Already UTF-8, by whichever variable decides: left alone.
        {"PATH=/bin LANG=C.UTF-8", "PATH=/bin LANG=C.UTF-8"},
        {"LC_ALL=C.UTF-8 LANG=C", "LC_ALL=C.UTF-8 LANG=C"},
        {"LC_CTYPE=C.UTF-8 LANG=C LC_MESSAGES=C", "LC_CTYPE=C.UTF-8 LANG=C LC_MESSAGES=C"},
        // Another charset, or none set: only LC_CTYPE changes.
        {"PATH=/bin", "PATH=/bin LC_CTYPE=C.UTF-8"},
        {"LANG=C LC_TIME=POSIX", "LANG=C LC_TIME=POSIX LC_CTYPE=C.UTF-8"},
        {"LANG=C.UTF-8 LC_CTYPE=POSIX", "LANG=C.UTF-8 LC_CTYPE=C.UTF-8"},
        {"LANG=xx_NOWHERE.UTF-8", "LANG=xx_NOWHERE.UTF-8 LC_CTYPE=C.UTF-8"},
        {"LANG= LC_CTYPE=", "LANG= LC_CTYPE=C.UTF-8"},
        // LC_ALL would override LC_CTYPE: its value goes to every other category instead.
        {"LC_ALL=C LANG=C.UTF-8", "LANG=C.UTF-8 LC_CTYPE=C.UTF-8 " + categories("C")},
        {"LC_ALL=POSIX LC_MESSAGES=C.UTF-8 LC_CTYPE=C.UTF-8",
         "LC_CTYPE=C.UTF-8 " + categories("POSIX")},
    };
    for (const Case& c : cases) {
        const Entries before = split(c.before);
        // The input comes from a set, so its entries arrive sorted, not in the case's order.
        const std::vector<std::string> after =
            ostrel::crash::withUtf8Charset({before.begin(), before.end()});
        EXPECT_EQ(Entries(after.begin(), after.end()), split(c.after)) << c.before;
        // The set comparison above cannot see an entry given twice, so the size check is what
        // catches one.
        EXPECT_EQ(after.size(), split(c.after).size()) << c.before << ": an entry twice";
    }
}

}  // namespace

namespace {

using ostrel::crash::FaultpostRun;

// A service account is always silent. Otherwise the run is interactive only when DISPLAY or
// WAYLAND_DISPLAY has a non-empty value. An empty value, a name with no '=' and look-alike names
// such as XDISPLAY do not count.
TEST(HandOff, SilentWithoutADisplayOrForAServiceAccount) {
    struct Case {
        bool service;
        std::vector<std::string> processEnvironment;
        FaultpostRun run;
    };
    const Case cases[] = {
        {false, {"DISPLAY=:0"}, FaultpostRun::Interactive},
        {false, {"WAYLAND_DISPLAY=wayland-0"}, FaultpostRun::Interactive},
        {true, {"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"}, FaultpostRun::Silent},
        {false, {}, FaultpostRun::Silent},
        {false, {"DISPLAY="}, FaultpostRun::Silent},
        {false, {"DISPLAY"}, FaultpostRun::Silent},
        {false, {"XDISPLAY=:0", "DISPLAYS=:0", "XAUTHORITY=/a"}, FaultpostRun::Silent},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& entry : c.processEnvironment)
            what += entry + " ";
        EXPECT_EQ(ostrel::crash::chooseRun(c.service, c.processEnvironment), c.run)
            << what << (c.service ? "(service)" : "");
    }
}

// The report name and folder pass through byte for byte. "silent" is appended only for silent
// runs, and interactive runs have exactly three arguments.
TEST(HandOff, TheCommandLineNamesTheReportAndItsFolderAsTheyAre) {
    const std::string name = "pr\xc3\xb6gram-20261217-021500-77";  // UTF-8, whatever the locale
    EXPECT_EQ(ostrel::crash::faultpostArguments("/usr/libexec/ostrel/faultpost", name,
                                                "/home/u/" + name, FaultpostRun::Silent),
              (std::vector<std::string>{"/usr/libexec/ostrel/faultpost", name, "/home/u/" + name,
                                        "silent"}));
    EXPECT_EQ(ostrel::crash::faultpostArguments("fp", "r", "/f", FaultpostRun::Interactive),
              (std::vector<std::string>{"fp", "r", "/f"}));
}

// The handler's own environment is the base. Its DISPLAY and XAUTHORITY are dropped in every run.
// Interactive runs add only the crashed process's non-empty DISPLAY, XAUTHORITY and
// XDG_RUNTIME_DIR. Its empty WAYLAND_DISPLAY, its LANG and its other variables never pass.
TEST(HandOff, OnlyTheCrashedProcesssDisplayReachesFaultpost) {
    const std::vector<std::string> own = {"PATH=/usr/bin", "DISPLAY=:9", "XAUTHORITY=/mine",
                                          "LANG=C.UTF-8", "OSTREL_FAULTPOST=/x"};
    const std::vector<std::string> process = {
        "DISPLAY=:0",         "XAUTHORITY=/home/u/.Xauthority",
        "WAYLAND_DISPLAY=",   "XDG_RUNTIME_DIR=/run/user/1",
        "SECRET=do-not-pass", "LANG=C"};
    struct Case {
        FaultpostRun run;
        Entries expected;
    };
    const Case cases[] = {
        {FaultpostRun::Interactive,
         {"PATH=/usr/bin", "LANG=C.UTF-8", "OSTREL_FAULTPOST=/x", "DISPLAY=:0",
          "XAUTHORITY=/home/u/.Xauthority", "XDG_RUNTIME_DIR=/run/user/1"}},
        {FaultpostRun::Silent, {"PATH=/usr/bin", "LANG=C.UTF-8", "OSTREL_FAULTPOST=/x"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> env =
            ostrel::crash::faultpostEnvironment(c.run, own, process);
        EXPECT_EQ(Entries(env.begin(), env.end()), c.expected);
        EXPECT_EQ(env.size(), c.expected.size()) << "an entry twice";
    }
    // The handler's own charset may be any: faultpost still gets a UTF-8 one.
    const std::vector<std::string> env =
        ostrel::crash::faultpostEnvironment(FaultpostRun::Silent, {"LANG=C"}, {"LANG=C.UTF-8"});
    EXPECT_EQ(Entries(env.begin(), env.end()), (Entries{"LANG=C", "LC_CTYPE=C.UTF-8"}));
}

}  // namespace
