// Variables that point the programs at other files are honoured in an ordinary process and
// ignored in one started with raised rights, shown with a setgid copy of a probe program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Override {
    const char* variable;
    const char* value;
    const char* line;      // the probe's line that shows it
    const char* expected;  // that line's value when the override is honoured
};

constexpr Override kOverrides[] = {
    {"OSTREL_MACHINE_HIVE", "/tmp/elsewhere/machine.hive", "machine_hive",
     "/tmp/elsewhere/machine.hive"},
    {"OSTREL_USER_HIVE", "/tmp/elsewhere/user.hive", "user_hive", "/tmp/elsewhere/user.hive"},
    {"OSTREL_PROFILE_DB", "/tmp/elsewhere/profiles.db", "profile_db", "/tmp/elsewhere/profiles.db"},
    {"OSTREL_SYSLOG_SOCKET", "/tmp/elsewhere/log", "syslog_socket", "/tmp/elsewhere/log"},
    {"OSTREL_FAULTPOST", "/tmp/elsewhere/faultpost", "faultpost", "/tmp/elsewhere/faultpost"},
    {"XDG_STATE_HOME", "/tmp/elsewhere/state", "crash_folder", "/tmp/elsewhere/state/ostrel/crash"},
};

// The probe's lines by name, run through the shell with `environment` in front of it.
std::map<std::string, std::string> probe(const std::string& program,
                                         const std::string& environment) {
    std::map<std::string, std::string> lines;
    FILE* pipe = popen(("env " + environment + " " + program).c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            lines[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_EQ(pclose(pipe), 0) << program;
    return lines;
}

class PathOverrides : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-raised-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(PathOverrides, HonouredInAnOrdinaryProcessIgnoredInARaisedOne) {
    // Only root may give a program a group it is not in; a setgid program started by a member
    // of another group is what the kernel marks as a secure start.
    if (geteuid() != 0)
        GTEST_SKIP() << "a setgid copy of the probe for another group needs root";
    const std::string plain = (dir_ / "plain-probe").string();
    const std::string raised = (dir_ / "raised-probe").string();
    std::filesystem::copy_file(PATH_OVERRIDE_PROBE, plain);
    std::filesystem::copy_file(PATH_OVERRIDE_PROBE, raised);
    const gid_t otherGroup = getgid() == 65534 ? 65533 : 65534;
    ASSERT_EQ(chown(raised.c_str(), 0, otherGroup), 0);
    ASSERT_EQ(chmod(raised.c_str(), S_ISGID | 0755), 0);

    std::string overrides;
    std::string unset;
    for (const Override& o : kOverrides) {
        overrides += std::string(o.variable) + "=" + o.value + " ";
        unset += std::string("-u ") + o.variable + " ";
    }
    const auto honoured = probe(plain, overrides);
    const auto defaults = probe(plain, unset);
    const auto ignored = probe(raised, overrides);
    for (const Override& o : kOverrides) {
        EXPECT_EQ(honoured.at(o.line), o.expected) << o.variable;
        EXPECT_NE(defaults.at(o.line), o.expected) << o.variable;
        EXPECT_EQ(ignored.at(o.line), defaults.at(o.line)) << o.variable;
    }
}

}  // namespace
