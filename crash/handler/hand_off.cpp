/*
 * Starts the faultpost program on a finished report, detached from the handler. faultpostPath
 * picks the program to run. chooseRun decides on an interactive or a silent run, based on whether
 * the crashed process had a display. faultpostEnvironment builds the child's environment from the
 * handler's own, takes the display variables from the crashed process only for an interactive run,
 * and makes the character type UTF-8. startFaultpost puts these together, forks and execs, and
 * learns through a close-on-exec pipe whether exec succeeded.
 */
#include "crash/handler/hand_off.h"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/close_range.h>
#include <locale.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crash/handler/capture_error.h"
#include "platform/system/environment.h"

extern char** environ;

namespace ostrel::crash {
namespace {

constexpr const char* kInstalledFaultpost = "/usr/libexec/ostrel/faultpost";
// What a graphical program needs to reach the user's display.
constexpr const char* kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                                             "XDG_RUNTIME_DIR"};

// A charset that holds every name this product makes: report names and folders are UTF-8.
constexpr const char* kUtf8Ctype = "C.UTF-8";
// The locale categories other than LC_CTYPE that the C library reads from the environment.
constexpr const char* kOtherCategories[] = {
    "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",  "LC_NUMERIC",     "LC_TIME",          "LC_PAPER",
    "LC_NAME",    "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

// The first NAME=value match wins. An absent name and an empty value both give "", and a bare
// "NAME" without '=' never matches.
std::string lookup(const std::vector<std::string>& env, const std::string& name) {
    for (const std::string& entry : env) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return {};
}

bool isDisplayVariable(const std::string& entry) {
    for (const char* name : kDisplayVariables) {
        const std::size_t n = std::strlen(name);
        // Requiring '=' right after the name keeps, for example, "DISPLAY_X=1" from counting as
        // DISPLAY.
        if (entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=')
            return true;
    }
    return false;
}

bool isUtf8Locale(const std::string& name) {
    // An empty name is tested as "C". A locale that newlocale cannot load counts as not UTF-8.
    locale_t locale = newlocale(LC_CTYPE_MASK, name.empty() ? "C" : name.c_str(), nullptr);
    if (locale == nullptr)
        return false;
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

// Sets NAME=value, in place of any entry NAME had.
void assign(std::vector<std::string>& env, const std::string& name, const std::string& value) {
    std::erase_if(env, [&](const std::string& entry) {
        // Every entry starting with "NAME=" is removed, duplicates included, so exactly one
        // remains after the push.
        return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    env.push_back(name + "=" + value);
}

// The pointers point into the strings' own buffers and end with the nullptr that execve needs. The
// strings must outlive them unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::vector<std::string> withUtf8Charset(std::vector<std::string> env) {
    const std::string all = lookup(env, "LC_ALL");
    // Follows the C library's order for the character type: LC_ALL, then LC_CTYPE, then LANG,
    // taking the first non-empty one.
    const std::string ctype = !all.empty()                       ? all
                              : !lookup(env, "LC_CTYPE").empty() ? lookup(env, "LC_CTYPE")
                                                                 : lookup(env, "LANG");
    // Without a UTF-8 locale to switch to, any change could only lose the user's language.
    if (isUtf8Locale(ctype) || !isUtf8Locale(kUtf8Ctype))
        return env;
    // Example: with LC_ALL=fr_FR.ISO-8859-1, LC_ALL is dropped, the eleven other categories are
    // set to fr_FR.ISO-8859-1 (replacing any own values they had, which LC_ALL had overridden),
    // and LC_CTYPE becomes C.UTF-8.
    if (!all.empty()) {
        // LC_ALL would override LC_CTYPE: every other category keeps the value it gave them.
        std::erase_if(env, [](const std::string& entry) { return entry.starts_with("LC_ALL="); });
        for (const char* category : kOtherCategories)
            assign(env, category, all);
    }
    assign(env, "LC_CTYPE", kUtf8Ctype);
    return env;
}

// Tries the override first, then an executable faultpost in the running program's folder, then the
// installed path.
std::string faultpostPath() {
    if (std::optional<std::string> override = ostrel::sys::pathOverride("OSTREL_FAULTPOST"))
        return *override;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<std::size_t>(n));
        // readlink adds no terminator, so n gives the length. Keeping up to the last slash turns
        // "/opt/x/bin/handler" into "/opt/x/bin/faultpost".
        path = path.substr(0, path.rfind('/') + 1) + "faultpost";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return kInstalledFaultpost;
}

FaultpostRun chooseRun(bool serviceAccount, const std::vector<std::string>& processEnvironment) {
    // Service accounts always run silent. Other accounts run interactive only when the crashed
    // process had a non-empty DISPLAY or WAYLAND_DISPLAY.
    if (serviceAccount)
        return FaultpostRun::Silent;
    const bool display = !lookup(processEnvironment, "DISPLAY").empty() ||
                         !lookup(processEnvironment, "WAYLAND_DISPLAY").empty();
    return display ? FaultpostRun::Interactive : FaultpostRun::Silent;
}

std::vector<std::string> faultpostArguments(const std::string& faultpost, const std::string& report,
                                            const std::string& folder, FaultpostRun run) {
    // argv[0] is the program path itself; "silent" is added only for a silent run.
    std::vector<std::string> args{faultpost, report, folder};
    if (run == FaultpostRun::Silent)
        args.emplace_back("silent");
    return args;
}

std::vector<std::string> faultpostEnvironment(FaultpostRun run, const std::vector<std::string>& own,
                                              const std::vector<std::string>& processEnvironment) {
    std::vector<std::string> env;
    // The handler's own display variables are always dropped, so only the crashed process's
    // values, and only on an interactive run, reach the child.
    for (const std::string& entry : own) {
        if (!isDisplayVariable(entry))
            env.push_back(entry);
    }
    if (run == FaultpostRun::Interactive) {
        for (const char* name : kDisplayVariables) {
            const std::string value = lookup(processEnvironment, name);
            if (!value.empty())
                env.push_back(std::string(name) + "=" + value);
        }
    }
    return withUtf8Charset(std::move(env));
}

void startFaultpost(const std::string& faultpost, const std::string& report,
                    const std::string& folder, FaultpostRun run,
                    const std::vector<std::string>& processEnvironment) {
    std::vector<std::string> args = faultpostArguments(faultpost, report, folder, run);
    std::vector<std::string> own;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        own.emplace_back(*e);
    std::vector<std::string> env = faultpostEnvironment(run, own, processEnvironment);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    // The child reports a failed exec through this pipe; a clean end of file means it started.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        throwSystemError(CaptureErrorCode::HandOff, "cannot start " + faultpost);
    const pid_t child = fork();
    if (child == 0) {
        // The child starts its own session and gets /dev/null as standard input, output and error,
        // so it is tied to neither the handler's terminal nor its descriptors.
        setsid();
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
        }
        // Closes every descriptor from 3 upward except the pipe's write end. That end stays open
        // to report a failed exec; close-on-exec closes it when exec succeeds.
        syscall(SYS_close_range, 3, status[1] - 1, 0);
        syscall(SYS_close_range, status[1] + 1, ~0U, 0);
        execve(faultpost.c_str(), argv.data(), envp.data());
        const int error = errno;
        (void)!write(status[1], &error, sizeof error);
        _exit(127);
    }
    // The parent closes its own write end, so the read below sees end of file once the child has
    // exec'd or exited. A read cut short by a signal is retried.
    close(status[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(status[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    // n > 0 means the child sent an errno, so it is reaped and that errno is reported. A failed
    // fork is reported too. A child that started is never waited for here.
    if (child < 0 || n > 0) {
        if (child > 0)
            waitpid(child, nullptr, 0);
        errno = child < 0 ? errno : error;
        throwSystemError(CaptureErrorCode::HandOff, "cannot start " + faultpost);
    }
}

}  // namespace ostrel::crash
