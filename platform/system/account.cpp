#include "platform/system/account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace ostrel::sys {

int isServiceAccount() {
    const uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // uid 0 is the system account even where the password database is unreadable.
    if (uid == 0)
        return 1;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return -1;
    if (uid < 1000 || uid == 65534)
        return 1;
    return 0;
}

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (const std::string& text : texts)
        list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

}  // namespace

int runAsAccount(unsigned uid, unsigned gid, const std::string& program,
                 const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // No descriptor of root's (a hive open for writing, a folder) reaches the account.
        ::close_range(3, ~0U, 0);
        // Groups first, the user last: once the user is dropped nothing else can be.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
            ::setresuid(uid, uid, uid) == 0 && ::getuid() == uid && ::geteuid() == uid)
            ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    return code == 127 ? -1 : code;
}

}  // namespace ostrel::sys
