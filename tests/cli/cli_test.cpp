// Every program's command line as a shell or a package script meets it: --help prints the usage
// (then a line for each option) on stdout and exits 0, --version prints the program's name and
// the project's version, a bad command line prints the same usage on stderr and exits 2. Each runs as a real process in an
// environment whose hives, database and log socket all point into an empty folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
    {"faultpost", FAULTPOST_BIN},         {"ostrel-reg", OSTREL_REG_BIN},
    {"ostrel-regsvr", OSTREL_REGSVR_BIN}, {"ostrel-profiles", OSTREL_PROFILES_BIN},
    {"pdconsole", PDCONSOLE_BIN},         {"packinspect", PACKINSPECT_BIN},
    {"fp_upload_driver", UPLOAD_DRIVER_BIN},  {"ostrel-crashme", CRASHME_BIN},
};

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using ostrel::test::readFile;

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace("ostrel-cli");
        dir_ = folder_->path();
        state_ = dir_ / "state";
        fs::create_directory(state_);
        // Whatever a program might touch lies in `state_`; nothing of the machine's.
        ::setenv("OSTREL_MACHINE_HIVE", (state_ / "machine.hive").c_str(), 1);
        ::setenv("OSTREL_USER_HIVE", (state_ / "user.hive").c_str(), 1);
        ::setenv("OSTREL_PROFILE_DB", (state_ / "profiles.db").c_str(), 1);
        ::setenv("OSTREL_SYSLOG_SOCKET", (state_ / "syslog.sock").c_str(), 1);
        ::setenv("HOME", state_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", state_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override { folder_.reset(); }

    Outcome run(const Program& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv{program.path};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        const int spawned =
            posix_spawn(&pid, program.path, &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        int status = 0;
        if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        outcome.out = readFile(out);
        outcome.err = readFile(err);
        return outcome;
    }

    bool stateUntouched() const { return fs::is_empty(state_); }

    std::optional<ostrel::test::TempDir> folder_;
    fs::path dir_;
    fs::path state_;
};

// The usage lines that begin --help: up to the first empty line, which separates them from the
// description of the options.
std::string usageOf(const std::string& help) {
    const auto end = help.find("\n\n");
    return end == std::string::npos ? help : help.substr(0, end + 1);
}

std::string describe(const Program& program, const std::vector<std::string>& args) {
    std::string text = program.name;
    for (const auto& arg : args)
        text += " '" + arg + "'";
    return text;
}

TEST_F(CommandLine, HelpPrintsTheUsageOnStdoutAndVersionTheProjectVersion) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const Outcome help = run(program, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: ") + program.name + " ", 0), 0u) << help.out;
        EXPECT_EQ(help.out.back(), '\n');
        EXPECT_EQ(help.err, "");

        const Outcome version = run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, std::string(program.name) + " " OSTREL_PROJECT_VERSION "\n");
        EXPECT_EQ(version.err, "");
        // Answered before any hive, database or log is opened.
        EXPECT_TRUE(stateUntouched());
    }
}

// A bad command line: the usage --help prints, on stderr, and exit code 2; where the fault lies in
// one option or operand, the error names it.
TEST_F(CommandLine, BadCommandLinePrintsTheUsageOnStderrWithExitCode2) {
    struct Case {
        const Program& program;
        std::vector<std::string> args;
        const char* named = nullptr;
    };
    const Case cases[] = {
        {kPrograms[1], {}},
        {kPrograms[1], {"frobnicate"}},
        {kPrograms[1], {"query"}},
        {kPrograms[1], {"add", "HKLM\\Software\\T", "v", "REG_SZ"}, "VALUE TYPE DATA"},
        {kPrograms[1], {"report-root", "x"}, "x"},
        {kPrograms[2], {}},
        {kPrograms[2], {"-x"}},
        {kPrograms[2], {"a.so", "b.so"}, "b.so"},
        {kPrograms[3], {}},
        {kPrograms[3], {"get", "<start/>"}, "PROPERTY"},
        {kPrograms[3], {"set-active", "1", "0"}, "0"},
        {kPrograms[4], {"--frobnicate"}, "--frobnicate"},
        {kPrograms[4], {"--category"}, "--category"},
        {kPrograms[4], {"--category", "1"}, "--app"},
        {kPrograms[4], {"--category", "0x1", "--app", "a"}, "--category"},
        {kPrograms[4], {"--save"}, "--category"},
        {kPrograms[4], {"--import", "a", "b", "c"}, "--import"},
        {kPrograms[4], {"--export", "a", "b", "--import", "a", "b", "1"}, "--export"},
        {kPrograms[5], {}},
        {kPrograms[5], {"x.pack", "--bogus"}},
        {kPrograms[5], {"x.pack", "--server-key"}},
        {kPrograms[6], {"server"}, "PACK-FILE"},
        {kPrograms[6], {"server", "x.pack", "y.pack"}},
        {kPrograms[7], {}},
        {kPrograms[7], {"explode"}, "explode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.program, c.args));
        const Outcome help = run(c.program, {"--help"});
        const Outcome bad = run(c.program, c.args);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_NE(bad.err.find(usageOf(help.out)), std::string::npos) << bad.err;
        if (c.named) {
            EXPECT_NE(bad.err.find(c.named), std::string::npos) << bad.err;
        }
    }
}

// --help and --version count where an option may stand, and only there: for faultpost the
// first argument; anywhere else they keep their place's meaning (a report, a folder, a value).
TEST_F(CommandLine, InformationRequestsCountOnlyWhereAnOptionMayStand) {
    struct Case {
        const Program& program;
        std::vector<std::string> args;
        const char* answer;  // "usage", "version", or "none": the program did its own work
    };
    const Case cases[] = {
        {kPrograms[0], {"--version", "report", "silent"}, "version"},
        {kPrograms[0], {"--help", "", "silent"}, "usage"},
        {kPrograms[0], {"no-such-report", "--version", "silent"}, "none"},
        {kPrograms[0], {"--Help", "", "silent"}, "none"},
        {kPrograms[0], {"-h", "", "silent"}, "none"},
        {kPrograms[2], {"-u", "--help"}, "usage"},
        {kPrograms[4], {"-h"}, "usage"},
        {kPrograms[4], {"--module", "/nonexistent.so", "--version"}, "version"},
        {kPrograms[5], {"x.pack", "--iv", "00", "--help"}, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.program, c.args));
        const Outcome outcome = run(c.program, c.args);
        EXPECT_EQ(outcome.exitCode, 0);
        const std::string answer = std::string(c.answer);
        if (answer == "version")
            EXPECT_EQ(outcome.out, std::string(c.program.name) + " " OSTREL_PROJECT_VERSION "\n");
        else if (answer == "usage")
            EXPECT_EQ(outcome.out.rfind("usage: ", 0), 0u) << outcome.out;
        else
            EXPECT_EQ(outcome.out.find(OSTREL_PROJECT_VERSION), std::string::npos) << outcome.out;
        if (answer != "none")
            EXPECT_EQ(outcome.err, "");
        else  // the silent run looked for the report and says it is not there
            EXPECT_NE(outcome.err, "");
    }
}

}  // namespace
