#include "crash/handler/hand_off.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crash/handler/capture_error.h"
#include "crash/handler/proc_files.h"
#include "platform/system/environment.h"

extern char** environ;

namespace ostrel::crash {
namespace {

constexpr const char* kInstalledFaultpost = "/usr/libexec/ostrel/faultpost";
// What a graphical program needs to reach the user's display.
constexpr const char* kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                                             "XDG_RUNTIME_DIR"};

std::string lookup(const std::vector<std::string>& env, const std::string& name) {
    for (const std::string& entry : env) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return {};
}

bool isDisplayVariable(const char* entry) {
    for (const char* name : kDisplayVariables) {
        const std::size_t n = std::strlen(name);
        if (std::strncmp(entry, name, n) == 0 && entry[n] == '=')
            return true;
    }
    return false;
}

// This program's environment with the display variables of the crashed process.
std::vector<std::string> faultpostEnvironment(FaultpostRun run, const std::string& processEnv) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!isDisplayVariable(*e))
            env.emplace_back(*e);
    }
    if (run == FaultpostRun::Interactive) {
        const std::vector<std::string> process = splitAtNul(processEnv);
        for (const char* name : kDisplayVariables) {
            const std::string value = lookup(process, name);
            if (!value.empty())
                env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string faultpostPath() {
    if (std::optional<std::string> override = ostrel::sys::pathOverride("OSTREL_FAULTPOST"))
        return *override;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<std::size_t>(n));
        path = path.substr(0, path.rfind('/') + 1) + "faultpost";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return kInstalledFaultpost;
}

FaultpostRun chooseRun(bool serviceAccount, const std::string& processEnvironment) {
    if (serviceAccount)
        return FaultpostRun::Silent;
    const std::vector<std::string> env = splitAtNul(processEnvironment);
    const bool display = !lookup(env, "DISPLAY").empty() || !lookup(env, "WAYLAND_DISPLAY").empty();
    return display ? FaultpostRun::Interactive : FaultpostRun::Silent;
}

void startFaultpost(const std::string& faultpost, const std::string& report,
                    const std::string& folder, FaultpostRun run,
                    const std::string& processEnvironment) {
    std::vector<std::string> args{faultpost, report, folder};
    if (run == FaultpostRun::Silent)
        args.emplace_back("silent");
    std::vector<std::string> env = faultpostEnvironment(run, processEnvironment);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    // The child reports a failed exec through this pipe; a clean end of file means it started.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        throwSystemError(CaptureErrorCode::HandOff, "cannot start " + faultpost);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
        }
        syscall(SYS_close_range, 3, status[1] - 1, 0);
        syscall(SYS_close_range, status[1] + 1, ~0U, 0);
        execve(faultpost.c_str(), argv.data(), envp.data());
        const int error = errno;
        (void)!write(status[1], &error, sizeof error);
        _exit(127);
    }
    close(status[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(status[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    if (child < 0 || n > 0) {
        if (child > 0)
            waitpid(child, nullptr, 0);
        errno = child < 0 ? errno : error;
        throwSystemError(CaptureErrorCode::HandOff, "cannot start " + faultpost);
    }
}

}  // namespace ostrel::crash
