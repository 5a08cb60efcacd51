// The command line and the silent run of the faultpost program, run as a separate process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>

#include "crypto/crypto_exception.h"
#include "faultpost/flow/run.h"
#include "faultpost/flow/run_failure.h"
#include "faultpost/flow/run_options.h"
#include "faultpost/flow/silent_run.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/report/report_lock.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/registry/values.h"
#include "tests/report/report_fixture.h"
#include "tests/support/syslog_capture.h"

using namespace faultpost;
using namespace ostrel::crypto;
using fptest::shellQuote;
using fptest::wide;
namespace reg = ostrel::registry;

// The first argument is the report name and the second the output folder. The third turns on
// silent mode only when it is exactly "silent": "Silent" or "silent " leave it off. Arguments
// after that are ignored. "silent" in first place is a report name.
TEST(CommandLine, RunOptionsFromTheArguments) {
    struct Case {
        std::vector<std::string> arguments;
        bool silent;
        std::string outputDir;
        std::optional<std::string> reportName;
    } cases[] = {
        {{"faultpost"}, false, "", std::nullopt},
        {{"faultpost", "r"}, false, "", "r"},
        {{"faultpost", "r", "/out"}, false, "/out", "r"},
        {{"faultpost", "r", "", "silent"}, true, "", "r"},
        {{"faultpost", "r", "/out", "silent"}, true, "/out", "r"},
        {{"faultpost", "r", "/out", "Silent"}, false, "/out", "r"},
        {{"faultpost", "r", "/out", "silent "}, false, "/out", "r"},
        {{"faultpost", "r", "/out", "silent", "more"}, true, "/out", "r"},
        {{"faultpost", "silent"}, false, "", "silent"},
    };
    for (const auto& c : cases) {
        const RunOptions options = parseCommandLine(c.arguments);
        // The argument count is streamed to tell which case failed.
        EXPECT_EQ(options.silent, c.silent) << c.arguments.size();
        EXPECT_EQ(options.outputDir, c.outputDir) << c.arguments.size();
        EXPECT_EQ(options.reportName, c.reportName) << c.arguments.size();
    }
}

// A command is recognised only as the whole first argument, case included. In any later place it
// is an ordinary argument. A command never yields a report name or silent mode, even when "silent"
// follows, as with --clean.
TEST(CommandLine, OnlyAWholeFirstArgumentNamesACommand) {
    struct Case {
        std::vector<std::string> arguments;
        RunCommand command;
    } cases[] = {
        {{"faultpost", "--pending"}, RunCommand::ListPending},
        {{"faultpost", "--offer-pending"}, RunCommand::OfferPending},
        {{"faultpost", "--clean", "/out", "silent"}, RunCommand::Clean},
        {{"faultpost"}, RunCommand::Report},
        {{"faultpost", "--Pending"}, RunCommand::Report},
        {{"faultpost", "--pending-1"}, RunCommand::Report},
        {{"faultpost", "r", "--clean"}, RunCommand::Report},
        {{"faultpost", "r", "/out", "--offer-pending"}, RunCommand::Report},
    };
    for (const auto& c : cases) {
        const RunOptions options = parseCommandLine(c.arguments);
        const std::string first = c.arguments.size() > 1 ? c.arguments[1] : "";
        EXPECT_EQ(options.command, c.command) << first;
        if (c.command != RunCommand::Report) {
            EXPECT_FALSE(options.reportName) << "a command is no report name";
            EXPECT_FALSE(options.silent);
        }
    }
}

// After the fixed prefix come eight digits and four digits of local time, then a lowercase hex
// tick count.
TEST(ZipName, LocalTimeAndTickCountInHex) {
    const std::string name = zipFileName();
    EXPECT_TRUE(
        std::regex_match(name, std::regex("faultpost-ostrel-[0-9]{8}-[0-9]{4}-[0-9a-f]+\\.zip")))
        << name;
}

namespace {

// The ReportWorld base provides `dir`, `outDir`, the seeding helpers and `outputFiles`.
class SilentRun : public fptest::ReportWorld {
  protected:
    struct Result {
        int exitCode;
        std::string stderrText;
    };

    // Runs the program with the given arguments (already shell-quoted as needed), and the given
    // environment assignments.
    Result runFaultpost(const std::string& arguments, const std::string& environment = "") {
        const std::string err = dir.file("stderr.txt");
        // `env -u` removes DISPLAY and WAYLAND_DISPLAY, and the given assignments follow as
        // NAME=VALUE arguments to `env`. Standard error goes to a file, which is read back.
        const int code =
            fptest::run(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + environment + " " +
                        FAULTPOST_BIN + " " + arguments + " 2>" + shellQuote(err));
        return {code, fptest::readFile(err)};
    }

    reg::DWORD statusOf(const std::wstring& name) {
        // A missing status reads as 99, a value no test expects.
        return reg::getDword(openReportKey(name), L"status").value_or(99);
    }
};

}  // namespace

// A 50000-byte collected file is seeded together with its SHA-1. A silent run into a chosen folder
// must exit 0 with nothing on standard error, set the status to 2, and leave exactly a zip and the
// zip's name plus ".pack". Sorting puts the zip first because its name is a prefix of the other.
TEST_F(SilentRun, PackagesAndRecordsNotSubmitted) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    const std::string dump = collect("core.42", std::string(50000, 'c'));
    seedReport(L"crash-1", 0, {{dump, fptest::sha1Hex(std::string(50000, 'c'))}});
    const std::string folder = dir.file("chosen");
    std::filesystem::create_directory(folder);

    const Result r = runFaultpost("crash-1 " + shellQuote(folder) + " silent");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(statusOf(L"crash-1"), 2u);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("faultpost-ostrel-.*\\.zip")));
    EXPECT_EQ(files[1], files[0] + ".pack");
    EXPECT_TRUE(outputFiles().empty()) << "the configured folder is not used";
}

// An empty second argument makes the run use the configured output folder, which then holds the
// pair.
TEST_F(SilentRun, EmptyFolderArgumentUsesTheConfiguredFolder) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    seedReport(L"crash-2", 0, {});
    const Result r = runFaultpost("crash-2 '' silent");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(outputFiles().size(), 2u);
    EXPECT_EQ(statusOf(L"crash-2"), 2u);
}

// Every failure still exits 0. It prints its text, which must match byte for byte, on standard
// error, leaves the status as it was, and writes no output. Statuses 1 and 3 are both refused, as
// is a listed file that no longer exists.
TEST_F(SilentRun, FailuresExitZeroLeaveATraceAndWriteNothing) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    const std::string gone = dir.file("gone.dmp");
    struct Case {
        const char* what;
        reg::DWORD status;
        std::vector<std::pair<std::string, std::string>> files;
        std::string text;
    } cases[] = {
        {"submitted already",
         1,
         {},
         "The report generated by OSTREL has an invalid status, please "
         "contact costumer support."},
        {"status 3",
         3,
         {},
         "The report generated by OSTREL has an invalid status, please contact "
         "costumer support."},
        {"collected file gone",
         0,
         {{gone, std::string(40, '0')}},
         "ERROR(Can't open file) adding file to report from registry, contact customer support."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The names bad0, bad1, bad2 are ASCII, so copying each wide character into a char keeps
        // them intact.
        const std::wstring name = L"bad" + std::to_wstring(n++);
        seedReport(name, c.status, c.files);
        const Result r = runFaultpost(std::string(name.begin(), name.end()) + " '' silent");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.stderrText, c.text + "\n");
        EXPECT_EQ(statusOf(name), c.status) << "status unchanged";
        EXPECT_TRUE(outputFiles().empty());
    }
    const Result missing = runFaultpost("no-such-report '' silent");
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.stderrText,
              "ERROR(invalid report name) report don't exists, contact customer support.\n");
}

// Three names (plain, UTF-8 é, and a lone 0xFF byte) are run under the C and C.UTF-8 locales, six
// runs in all. Each must exit 0, print the not-found text, and send a syslog datagram holding both
// the code text and the message.
TEST_F(SilentRun, AFailureIsLoggedWithSeverityError) {
    // A name the locale's charset cannot decode is a report that cannot be found, said so too.
    const char* const names[] = {"missing-report", "caf\xC3\xA9-1", "x\xFFy"};
    const char* const locales[] = {"LC_ALL=C", "LC_ALL=C.UTF-8"};
    for (const char* name : names) {
        for (const char* locale : locales) {
            SCOPED_TRACE(std::string(name) + " under " + locale);
            ostrel::test::SyslogCapture log;
            const Result r = runFaultpost(shellQuote(name) + " '' silent", locale);
            const std::string datagram = log.receive();
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(
                r.stderrText,
                "ERROR(invalid report name) report don't exists, contact customer support.\n");
            ASSERT_FALSE(datagram.empty());
            EXPECT_NE(datagram.find("0xC0000001"), std::string::npos) << datagram;
            EXPECT_NE(datagram.find("ERROR(invalid report name) report don't exists"),
                      std::string::npos)
                << datagram;
        }
    }
}

// OPENSSL_MODULES names an empty folder, so the legacy provider cannot load and Blowfish is
// missing. The variable is removed right after the run so later tests load normally. The report's
// status stays 0.
TEST_F(SilentRun, WithoutBlowfishThePackagingFailsCleanly) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    seedReport(L"no-legacy", 0, {});
    fptest::TempDir noModules;
    setenv("OPENSSL_MODULES", noModules.path().c_str(), 1);
    const Result r = runFaultpost("no-legacy '' silent");
    unsetenv("OPENSSL_MODULES");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText,
              "ERROR:(Blowfish Unavailable, OpenSSL Legacy Provider Not Loaded) encripting pack "
              "file, contact custom support.\n");
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_EQ(statusOf(L"no-legacy"), 0u);
}

namespace {

// The text a run prints when another run holds the report's lock.
const char* const kBusyText = "This report is already being processed.";

// A collected file of `megabytes` random bytes, slow enough to package that a run can be caught in
// the middle; returns its digest.
std::string collectRandom(const std::string& path, int megabytes) {
    EXPECT_EQ(fptest::run("head -c " + std::to_string(megabytes) + "M /dev/urandom > " +
                          shellQuote(path)),
              0);
    return fptest::sha1Hex(fptest::readFile(path));
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(SilentRun, AKilledRunLeavesNoFileUnderAFinalNameAndTheNextRunCleansUp) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    const std::string dump = dir.file("big.dmp");
    seedReport(L"killed", 0, {{dump, collectRandom(dump, 48)}});

    // Forking and exec'ing directly gives the run's pid, which is part of its temporary file
    // names. `_exit(127)` ends the child if exec fails.
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(FAULTPOST_BIN, "faultpost", "killed", outDir.c_str(), "silent", nullptr);
        _exit(127);
    }
    const std::string temporaryStem = ".faultpost-" + std::to_string(run) + "-";
    bool seen = false;
    // Polls every 5 ms, up to 2000 times, until a file starting with ".faultpost-<pid>-" appears.
    for (int i = 0; i < 2000 && !seen; ++i) {  // at most 10 s
        for (const auto& name : entriesOf(outDir))
            seen = seen || name.starts_with(temporaryStem);
        if (!seen)
            usleep(5000);
    }
    kill(run, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(seen) << "the run never began its output";
    // The run must have been killed by the signal, not have finished. Otherwise the check below
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be killed";
    for (const auto& name : entriesOf(outDir))
        EXPECT_TRUE(name.starts_with(temporaryStem)) << name << " is under a final name";
    EXPECT_EQ(statusOf(L"killed"), 0u);

    // The next run must remove the killed run's temporary, write the zip and .pack pair, and set
    // the status to 2.
    const Result next = runFaultpost("killed '' silent");
    EXPECT_EQ(next.stderrText, "");
    EXPECT_EQ(statusOf(L"killed"), 2u);
    const auto names = entriesOf(outDir);
    ASSERT_EQ(names.size(), 2u) << "the killed run's temporary is removed";
    EXPECT_FALSE(names[0].starts_with("."));
    EXPECT_EQ(names[1], names[0] + ".pack");
}

TEST_F(SilentRun, TwoRunsStartedTogetherMakeOnePairOfFiles) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    const std::string dump = dir.file("mid.dmp");
    seedReport(L"twice", 0, {{dump, collectRandom(dump, 8)}});
    const std::string err1 = dir.file("err1.txt");
    const std::string err2 = dir.file("err2.txt");
    const std::string one = std::string(FAULTPOST_BIN) + " twice '' silent 2>";
    // Both runs start in one shell with & and `wait`. Exactly one pair of files and status 2 must
    // result.
    EXPECT_EQ(
        fptest::run("env -u DISPLAY -u WAYLAND_DISPLAY sh -c " +
                    shellQuote(one + shellQuote(err1) + " & " + one + shellQuote(err2) + "; wait")),
        0);
    EXPECT_EQ(outputFiles().size(), 2u);
    EXPECT_EQ(statusOf(L"twice"), 2u);
    std::vector<std::string> texts = {fptest::readFile(err1), fptest::readFile(err2)};
    // Sorting puts the empty text first, so texts[1] belongs to the run that did not package.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts[0], "") << "one run packaged the report";
    // The other found it busy, or, had it started only after the first had finished, decided.
    EXPECT_TRUE(texts[1] == std::string(kBusyText) + "\n" ||
                texts[1] ==
                    "The report generated by OSTREL has an invalid status, please contact "
                    "costumer support.\n")
        << texts[1];
}

TEST_F(SilentRun, AReportHeldByAnotherRunIsLeftAlone) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    seedReport(L"held", 0, {});
    EXPECT_FALSE(ReportLock::isBusy(L"held"));
    {
        // The test itself holds the report's lock. `isBusy` is per name, so "another" stays free.
        ReportLock other(L"held");
        ASSERT_EQ(other.state(), ReportLock::State::Held);
        EXPECT_TRUE(ReportLock::isBusy(L"held"));
        EXPECT_FALSE(ReportLock::isBusy(L"another"));
        // The run reports the busy text, exits 0, writes nothing and leaves the status at 0.
        // Afterwards the lock must still be held.
        const Result r = runFaultpost("held '' silent");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.stderrText, std::string(kBusyText) + "\n");
        EXPECT_TRUE(outputFiles().empty());
        EXPECT_EQ(statusOf(L"held"), 0u);
        EXPECT_TRUE(ReportLock::isBusy(L"held")) << "asking took nothing from the holder";
    }
    // Once the lock is released at the end of the scope, a run packages the report normally.
    EXPECT_FALSE(ReportLock::isBusy(L"held"));
    EXPECT_EQ(runFaultpost("held '' silent").stderrText, "");
    EXPECT_EQ(statusOf(L"held"), 2u);
}

TEST_F(SilentRun, WithoutReportNameTheRunStopsAtOnce) {
    // Runs in this process with no report name: runSilent returns 0 and prints only the
    // internal-use text.
    RunOptions options = parseCommandLine({"faultpost"});
    options.silent = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runSilent(options), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "This executable is internal to OSTREL and is not intended to be used standalone\n");
    EXPECT_TRUE(outputFiles().empty());
}

// RunException kinds carry the Error icon; all other exceptions get none. A ReportException's own
// text is used as it is, and a plain std::exception's what() goes inside "ERROR(...) packaging
// report".
TEST(RunFailure, EachKindOfFailureHasItsTextAndIcon) {
    struct Case {
        std::function<void()> raise;
        std::wstring text;
        FatalIcon icon;
    } cases[] = {
        {[] { throw RunException(RunError::NoReportName); },
         L"This executable is internal to OSTREL and is not intended to be used standalone",
         FatalIcon::Error},
        {[] { throw RunException(RunError::ReportNotPending); },
         L"The report generated by OSTREL has an invalid status, please contact costumer support.",
         FatalIcon::Error},
        {[] { throw RunException(RunError::ReportBusy); },
         L"This report is already being processed.", FatalIcon::Error},
        {[] { throw ReportException(ReportError::CommitStatus, L"as given"); }, L"as given",
         FatalIcon::None},
        {[] { throw FileUploaderException(UploadError::InvalidResponse); },
         L"ERROR(uploading report) Server reports an invalid response, contact customer support.",
         FatalIcon::None},
        {[] { throw CryptoException(CryptoError::NoFreshKey); },
         L"ERROR:(Failed Symmetric Key Generation) packaging report, contact custom support.",
         FatalIcon::None},
        {[] { throw std::runtime_error("disk full"); },
         L"ERROR(disk full) packaging report, contact customer support.", FatalIcon::None},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            // Each case must throw; reaching this line fails the test.
            FAIL() << "nothing raised";
        } catch (const std::exception& error) {
            const RunFailure failure = describeFailure(error);
            EXPECT_EQ(failure.text, c.text);
            EXPECT_EQ(failure.icon, c.icon) << std::string(c.text.begin(), c.text.end());
        }
    }
}
