// --pending and --clean of the real program over real hives and a real crash folder: which
// reports are listed and in what order, and which reports and files go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "faultpost/report/report_lock.h"
#include "platform/registry/report_root.h"
#include "formats/report_record.h"
#include "platform/registry/values.h"
#include "tests/report/report_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace reg = ostrel::registry;
using fptest::shellQuote;

// Seconds in a day, for report ages.
constexpr std::time_t kDay = 24 * 60 * 60;

// Keeps the low byte of each wide character, which reproduces the ASCII names these tests seed.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

class ReportCommands : public fptest::ReportWorld {
  protected:
    void SetUp() override {
        ReportWorld::SetUp();
        useCrashFolder();
        now = std::time(nullptr);
    }

    struct Result {
        int exitCode;
        std::string out;
        std::string err;
    };
    // Runs the real binary through the shell with TZ=UTC, so that the times it prints match utc()
    // below; stdout and stderr go to files and are read back.
    Result faultpost(const std::string& command) {
        const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
        const int code = fptest::run("TZ=UTC " FAULTPOST_BIN " " + command + " >" +
                                     shellQuote(out) + " 2>" + shellQuote(err));
        return {code, fptest::readFile(out), fptest::readFile(err)};
    }

    // True only when both the history key and the named report key under it can be opened for
    // reading.
    bool keyExists(const std::wstring& name) {
        reg::HKEY history;
        reg::HKEY report;
        return reg::RegOpenKeyEx(reg::reportRoot(), ostrel::formats::kReportHistoryKeyPath, reg::KEY_READ,
                                 history) == reg::ERROR_SUCCESS &&
               reg::RegOpenKeyEx(history, name, reg::KEY_READ, report) == reg::ERROR_SUCCESS;
    }
    std::string folderOf(const std::wstring& name) { return crashDir + "/" + narrow(name); }
    // Sorted names of the entries in `folder`, or an empty list when the folder does not exist.
    std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The listed size of a captured report: its dump and module map.
    std::uint64_t capturedBytes(const std::wstring& name) {
        std::uint64_t total = 0;
        // Adds up every file in the report's folder.
        for (const auto& entry : fs::directory_iterator(folderOf(name)))
            total += fs::file_size(entry.path());
        return total;
    }
    // UTC time in the form the listing prints.
    static std::string utc(std::time_t when) {
        std::tm t{};
        gmtime_r(&when, &t);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
        return text;
    }

    std::time_t now = 0;
};

TEST_F(ReportCommands, PendingListsOnlyPendingReportsOldestFirst) {
    const Result none = faultpost("--pending");
    EXPECT_EQ(none.exitCode, 0);
    // An empty history prints nothing at all.
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");

    const std::wstring recent = seedCapturedReport("editor", now - 3 * kDay, 0);
    const std::wstring older = seedCapturedReport("ostrel-agent", now - 10 * kDay, 0);
    // Statuses 1 and 2 are decided reports and must not be listed.
    seedCapturedReport("ostrel-agent", now - 20 * kDay, 1);
    seedCapturedReport("ostrel-agent", now - 30 * kDay, 2);
    // Not named by the capture: its age comes from its oldest file.
    const std::string notes = collect("manual/notes.txt", std::string(1000, 'n'));
    const std::string trace = collect("manual/trace.txt", std::string(24, 't'));
    const std::time_t notesTime = now - 5 * kDay;
    const timespec times[2] = {{notesTime, 0}, {notesTime, 0}};
    // Backdates only notes.txt, so the report's age is five days, from its older file, while
    // trace.txt keeps the current time.
    ASSERT_EQ(utimensat(AT_FDCWD, notes.c_str(), times, 0), 0);
    seedReport(L"manual report", 0, {{notes, fptest::sha1Hex("x")}, {trace, fptest::sha1Hex("y")}});
    // Nothing tells its age: listed last.
    seedReport(L"no-age", 0, {});

    const Result r = faultpost("--pending");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // Oldest first: older at 10 days, the manual report at 5, recent at 3, then no-age, which has
    // no time.
    EXPECT_EQ(r.out, narrow(older) + "  " + utc(now - 10 * kDay) + "  2 files  " +
                         std::to_string(capturedBytes(older)) + " bytes\n" + "manual report  " +
                         utc(notesTime) + "  2 files  1024 bytes\n" + narrow(recent) + "  " +
                         utc(now - 3 * kDay) + "  2 files  " +
                         std::to_string(capturedBytes(recent)) + " bytes\n" +
                         "no-age  unknown time  0 files  0 bytes\n");
}

TEST_F(ReportCommands, CleanRemovesOldDecidedReportsWithTheirOwnFilesOnly) {
    struct Case {
        const char* what;
        reg::DWORD status;
        std::time_t age;
        bool goes;        // with the default of 30 days
        // Only decided reports that are old enough go. "Submitted, new" at 5 days survives the
        // default of 30 but not a limit of 3; "just made" survives both, and statuses 0 and 3 are
        // never removed.
        bool goesAfter3;  // once keep_reports_days is 3
    } cases[] = {
        {"pending, old", 0, 40 * kDay, false, false},
        {"submitted, old", 1, 40 * kDay, true, true},
        {"declined, old", 2, 40 * kDay, true, true},
        {"submitted, new", 1, 5 * kDay, false, true},
        {"declined, just made", 2, 0, false, false},
        {"damaged status, old", 3, 40 * kDay, false, false},
    };
    std::vector<std::wstring> names;
    for (const Case& c : cases)
        names.push_back(seedCapturedReport("ostrel-agent", now - c.age, c.status));

    // An old submitted report whose run packaged into its folder, whose list names files outside
    // its folder, and whose folder also holds a file nobody listed.
    const std::wstring mixed = seedCapturedReport("ostrel-agent", now - 50 * kDay, 1);
    const std::string own = folderOf(mixed);
    // Files a run packaged into the report's folder are removed with it; user-notes.txt, which no
    // list names, is kept.
    fptest::writeFile(own + "/faultpost-ostrel-20260101-0000-1f.zip", "zip");
    fptest::writeFile(own + "/faultpost-ostrel-20260101-0000-1f.zip.pack", "pack");
    fptest::writeFile(own + "/user-notes.txt", "kept");
    const std::string outside = collect("elsewhere/app.log", "log");
    const std::string sibling = crashDir + "/shared.txt";
    fptest::writeFile(sibling, "shared");
    {
        reg::HKEY files = openReportKey(mixed, L"Files");
        // The report's file list names a file outside the crash folder and, through "..", a file
        // next to the report's folder; neither may be removed.
        ASSERT_EQ(reg::setString(files, fptest::wide(outside), L"0"), reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::setString(files, fptest::wide(own + "/../shared.txt"), L"0"),
                  reg::ERROR_SUCCESS);
    }
    // An old declined report whose folder is a symbolic link to someone else's folder.
    const std::wstring linked = seedCapturedReport("ostrel-agent", now - 50 * kDay, 2);
    const std::string victim = dir.file("victim");
    // The report's real folder is moved away and a symbolic link put in its place, so removing
    // through the link would reach the victim's files.
    fs::rename(folderOf(linked), victim);
    fs::create_directory_symlink(victim, folderOf(linked));

    // A packaging temporary of a run that was killed (no process has that pid).
    fptest::writeFile(folderOf(names[1]) + "/.faultpost-99999999-Ab12Cd.tmp", "half a zip");

    const Result first = faultpost("--clean");
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(keyExists(names[i]), !cases[i].goes);
        EXPECT_EQ(fs::exists(folderOf(names[i])), !cases[i].goes);
        if (cases[i].goes)
            EXPECT_NE(first.out.find("removed " + narrow(names[i]) + "\n"), std::string::npos);
        else
            EXPECT_EQ(filesIn(folderOf(names[i])).size(), 2u);
    }
    EXPECT_FALSE(keyExists(mixed));
    EXPECT_EQ(filesIn(own), std::vector<std::string>{"user-notes.txt"});
    EXPECT_EQ(fptest::readFile(outside), "log");
    EXPECT_EQ(fptest::readFile(sibling), "shared");
    EXPECT_FALSE(keyExists(linked));
    // The link itself stays, and so do both files behind it.
    EXPECT_TRUE(fs::is_symlink(folderOf(linked)));
    EXPECT_EQ(filesIn(victim).size(), 2u);

    {
        reg::HKEY config;
        // Lowering keep_reports_days to 3 brings "submitted, new" within reach of the second run.
        ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, ostrel::formats::kQualityReportKeyPath,
                                    reg::KEY_ALL_ACCESS, config),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::setDword(config, L"keep_reports_days", 3), reg::ERROR_SUCCESS);
    }
    const Result second = faultpost("--clean");
    EXPECT_EQ(second.exitCode, 0) << second.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(keyExists(names[i]), !cases[i].goesAfter3);
        EXPECT_EQ(fs::exists(folderOf(names[i])), !cases[i].goesAfter3);
    }
}

TEST_F(ReportCommands, CleanNeverLeavesTheCrashFolderWhateverTheKeyNameSays) {
    // A key name is stored data: as a path it could climb out of the crash folder, or pass
    // through a symbolic link inside it. Each case lays out a folder holding what the key lists.
    const std::string outsideRoot = dir.file("outside");
    fs::create_directory(outsideRoot);
    fs::create_directory_symlink(outsideRoot, crashDir + "/lnk");
    const std::time_t old = now - 40 * kDay;
    struct Case {
        std::string keyName;     // the report key's name
        std::string realFolder;  // where the folder that name leads to really is
    } cases[] = {
        {"../" + ostrel::formats::reportName("outside", old, 1),
         fs::path(crashDir).parent_path().string() + "/" + ostrel::formats::reportName("outside", old, 1)},
        {"lnk/" + ostrel::formats::reportName("victim", old, 2),
         outsideRoot + "/" + ostrel::formats::reportName("victim", old, 2)},
    };
    for (const Case& c : cases) {
        fs::create_directories(c.realFolder);
        // The listed file's path goes through the key's name, so following it would leave the
        // crash folder.
        const std::string listed = crashDir + "/" + c.keyName + "/core.dmp";
        fptest::writeFile(c.realFolder + "/core.dmp", "dump");
        // Each real folder starts with three files; all three must still be there after the clean.
        fptest::writeFile(c.realFolder + "/faultpost-ostrel-20260101-0000-1f.zip", "zip");
        fptest::writeFile(c.realFolder + "/.faultpost-99999999-Ab12Cd.tmp", "half a zip");
        // Status 1 and an age of 40 days, so each report qualifies for removal.
        seedReport(fptest::wide(c.keyName), 1, {{listed, fptest::sha1Hex("dump")}});
    }

    const Result r = faultpost("--clean");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyName);
        EXPECT_FALSE(keyExists(fptest::wide(c.keyName))) << "an old decided report's key goes";
        // The key is removed while the files in the folder the name leads to stay untouched.
        EXPECT_EQ(filesIn(c.realFolder).size(), 3u) << "nothing outside the crash folder is touched";
    }
    EXPECT_TRUE(fs::is_symlink(crashDir + "/lnk"));
}

TEST_F(ReportCommands, KeyNamesCannotForgeLinesOrDriveTheTerminal) {
    // A pending name holding an escape sequence and a newline that would forge a second listing
    // line.
    const std::wstring pending = L"evil\x1b[2J\nforged  2026-01-01 00:00:00  0 files  0 bytes";
    const std::wstring decided = L"old\r\x9b" + fptest::wide(ostrel::formats::reportName("x", now - 40 * kDay, 7));
    seedReport(pending, 0, {});
    seedReport(decided, 2, {});

    const Result listed = faultpost("--pending");
    // Each control character prints as '?', so the forged text stays part of one line, followed by
    // the real "unknown time" fields.
    EXPECT_EQ(listed.out,
              "evil?[2J?forged  2026-01-01 00:00:00  0 files  0 bytes  unknown time  0 files  0 "
              "bytes\n");
    const Result cleaned = faultpost("--clean");
    // The carriage return and the 0x9b character of the decided report's name also print as '?' in
    // the removal line.
    EXPECT_EQ(cleaned.out, "removed old??" + ostrel::formats::reportName("x", now - 40 * kDay, 7) + "\n");
}

TEST_F(ReportCommands, AReportAnotherRunHoldsIsListedBusyAndNotRemoved) {
    const std::wstring held = seedCapturedReport("ostrel-agent", now - 2 * kDay, 0);
    const std::wstring free = seedCapturedReport("ostrel-agent", now - kDay, 0);
    const std::wstring heldOld = seedCapturedReport("ostrel-agent", now - 40 * kDay, 1);
    // The test holds these locks as another run would; dropping a pointer releases its lock.
    auto holdPending = std::make_unique<faultpost::ReportLock>(held);
    auto holdOld = std::make_unique<faultpost::ReportLock>(heldOld);
    ASSERT_EQ(holdPending->state(), faultpost::ReportLock::State::Held);
    ASSERT_EQ(holdOld->state(), faultpost::ReportLock::State::Held);

    const Result listed = faultpost("--pending");
    EXPECT_EQ(listed.exitCode, 0);
    const std::string heldLine = narrow(held) + "  " + utc(now - 2 * kDay) + "  2 files  " +
                                 std::to_string(capturedBytes(held)) + " bytes  busy\n";
    // The held report is the older pending one, so its line comes first and ends in "busy".
    EXPECT_EQ(listed.out.rfind(heldLine, 0), 0u) << listed.out;
    // The last line, the one not held, ends without "busy".
    EXPECT_TRUE(listed.out.ends_with(" bytes\n")) << "the other one is not busy: " << listed.out;
    EXPECT_NE(listed.out.find(narrow(free)), std::string::npos);

    const Result whileHeld = faultpost("--clean");
    EXPECT_EQ(whileHeld.exitCode, 0);
    // The old decided report is held, so this run removes nothing and prints nothing.
    EXPECT_EQ(whileHeld.out, "");
    EXPECT_TRUE(keyExists(heldOld));
    EXPECT_EQ(filesIn(folderOf(heldOld)).size(), 2u);

    holdOld.reset();  // the run ended
    // Once the lock is released, the same report is removed and the run prints its name.
    const Result afterwards = faultpost("--clean");
    EXPECT_EQ(afterwards.out, "removed " + narrow(heldOld) + "\n");
    EXPECT_FALSE(keyExists(heldOld));
    EXPECT_FALSE(fs::exists(folderOf(heldOld)));
}

}  // namespace
