// The hive shared between processes: concurrent writers, readers during a write, and an ordinary
// user reading the root-owned machine hive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/values.h"
#include "tests/support/temp_stores.h"

using namespace ostrel::registry;
using ostrel::test::TempHives;

namespace {

// Used as the group id of every child switched to another user, and as that user id in these
// tests.
constexpr uid_t kNobody = 65534;

// status stays -1 when the pipe cannot be made or the child does not exit normally; out holds
// standard output and error interleaved as written.
struct RegRun {
    int status = -1;
    std::string out;
};

// Runs ostrel-reg, optionally as another user, and collects its standard output and error.
RegRun runReg(const std::vector<std::string>& args, uid_t uid = static_cast<uid_t>(-1)) {
    // Both of the child's output streams go to the write end of one pipe. setgid must come before
    // setuid, since after dropping root the group can no longer be changed; exit code 99 means the
    // switch failed and 98 that execv failed.
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        if (uid != static_cast<uid_t>(-1) && (setgid(kNobody) != 0 || setuid(uid) != 0))
            _exit(99);
        std::vector<char*> argv;
        std::string prog = OSTREL_REG_PATH;
        argv.push_back(prog.data());
        // execv takes non-const char pointers, so the arguments are copied into strings this scope
        // owns; they must outlive the execv call.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(98);
    }
    // The parent closes its write end so that read returns end-of-file once the child exits; with
    // it open the loop would never finish.
    close(fds[1]);
    RegRun r;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(fds[0], buf.data(), buf.size())) > 0)
        r.out.append(buf.data(), n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

void writeByte(int fd) {
    char c = 1;
    ASSERT_EQ(write(fd, &c, 1), 1);
}
void readByte(int fd) {
    char c;
    ASSERT_EQ(read(fd, &c, 1), 1);
}

// A child process that opens a write transaction, stores `value`, signals `ready`, waits for `go`
// and only then commits.
pid_t holdWrite(const std::wstring& value, int ready, int go) {
    // The exit codes 1 to 5 name the step that failed. Between writing to `ready` and reading from
    // `go`, the value is stored inside the uncommitted batch, which is the window the parent uses
    // to query the hive.
    pid_t pid = fork();
    if (pid == 0) {
        WriteBatch batch;
        HKEY k;
        if (batch.include(HKEY_LOCAL_MACHINE) != ERROR_SUCCESS)
            _exit(1);
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Shared", KEY_ALL_ACCESS, k) !=
            ERROR_SUCCESS)
            _exit(2);
        if (setString(k, L"v", value) != ERROR_SUCCESS)
            _exit(3);
        char c = 1;
        if (write(ready, &c, 1) != 1 || read(go, &c, 1) != 1)
            _exit(4);
        _exit(batch.commit() == ERROR_SUCCESS ? 0 : 5);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

// Three processes each write 150 values under their own key with no coordination between them; if
// any write were lost, a key would list fewer than 150 values afterwards.
TEST(RegistryProcesses, ConcurrentWritersLoseNoWrite) {
    TempHives hives;
    constexpr int kWriters = 3;
    constexpr int kEach = 150;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) {
                HKEY k;
                std::wstring key = L"Software\\Reports\\w" + std::to_wstring(w);
                if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS, k) != ERROR_SUCCESS)
                    _exit(1);
                if (setDword(k, L"v" + std::to_wstring(i), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                    _exit(2);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        EXPECT_EQ(waitExit(pid), 0);
    for (int w = 0; w < kWriters; ++w) {
        HKEY k;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Reports\\w" + std::to_wstring(w),
                               KEY_READ, k),
                  ERROR_SUCCESS);
        std::vector<Value> values;
        ASSERT_EQ(listValues(k, values), ERROR_SUCCESS);
        EXPECT_EQ(values.size(), static_cast<std::size_t>(kEach));
    }
}

// The query runs while the writer holds an uncommitted batch: it must succeed and still see
// "before", and only after `go` is signalled and the commit ends does "after" appear.
TEST(RegistryProcesses, HiveStaysReadableWhileAnotherProcessWrites) {
    TempHives hives;
    ASSERT_EQ(runReg({"add", "HKLM\\Software\\Shared", "v", "REG_SZ", "before"}).status, 0);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t writer = holdWrite(L"after", ready[1], go[0]);
    // Blocks until the writer has stored its value, so the query below runs inside the open
    // transaction.
    readByte(ready[0]);

    RegRun during = runReg({"query", "HKLM\\Software\\Shared", "v"});
    EXPECT_EQ(during.status, 0) << during.out;
    EXPECT_NE(during.out.find("\"before\""), std::string::npos) << during.out;

    writeByte(go[1]);
    EXPECT_EQ(waitExit(writer), 0);
    RegRun later = runReg({"query", "HKLM\\Software\\Shared", "v"});
    EXPECT_NE(later.out.find("\"after\""), std::string::npos) << later.out;
}

// Root is needed so that the hive runReg creates is owned by root. The nobody user must then read
// it, read it again while a write is held open, and fail to add a value with "Access is denied".
TEST(RegistryProcesses, OrdinaryUserReadsRootHiveAlsoDuringAWriteButCannotWrite) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a root-owned hive";
    TempHives hives;
    // The hive folder as installed: owned by root, mode 755.
    ASSERT_EQ(chmod(hives.dir().c_str(), 0755), 0);
    ASSERT_EQ(runReg({"add", "HKLM\\Software\\Shared", "v", "REG_SZ", "before"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(hives.machine().c_str(), &st), 0);
    // Mode 644 lets other users read the hive file but not write it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    RegRun readBack = runReg({"query", "HKLM\\Software\\Shared", "v"}, kNobody);
    EXPECT_EQ(readBack.status, 0) << readBack.out;
    EXPECT_NE(readBack.out.find("\"before\""), std::string::npos) << readBack.out;

    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t writer = holdWrite(L"after", ready[1], go[0]);
    readByte(ready[0]);
    RegRun during = runReg({"query", "HKLM\\Software\\Shared", "v"}, kNobody);
    EXPECT_EQ(during.status, 0) << during.out;
    writeByte(go[1]);
    EXPECT_EQ(waitExit(writer), 0);

    RegRun write = runReg({"add", "HKLM\\Software\\Shared", "w", "REG_DWORD", "1"}, kNobody);
    EXPECT_NE(write.status, 0);
    EXPECT_NE(write.out.find("Access is denied"), std::string::npos) << write.out;
    // The refused add must leave the value committed by the writer unchanged.
    RegRun after = runReg({"query", "HKLM\\Software\\Shared", "v"}, kNobody);
    EXPECT_NE(after.out.find("\"after\""), std::string::npos) << after.out;
}
