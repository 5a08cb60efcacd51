// ostrel-crash-handler --pid P --tid T --signal S [--component NAME] [--channel FD]
// Started by the crash hook inside a crashing process; writes the report of that crash and hands
// it to faultpost. FD is the hook's end of their channel (crash/hook/handler_channel.h), which
// brings the signal frame's addresses. Exit 0 when a report was made, 1 when a limit refused it,
// 2 on a wrong command line, 3 when capturing failed. Refusals, failures and a dump cut at the
// hold deadline leave one system-log line.
#include <signal.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash/handler/capture.h"
#include "crash/handler/capture_error.h"
#include "platform/syslog/product_event.h"

namespace {

constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

bool parseNumber(const char* text, int base, unsigned long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, base);
    return errno == 0 && end != text && *end == '\0';
}

bool parseRequest(int argc, char** argv, ostrel::crash::CaptureRequest& request, int& channel) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        unsigned long long n = 0;
        if (option == "--component") {
            request.component = value;
            continue;
        }
        if (!parseNumber(value, 10, n))
            return false;
        if (option == "--pid")
            request.pid = static_cast<pid_t>(n);
        else if (option == "--tid")
            request.tid = static_cast<pid_t>(n);
        else if (option == "--signal")
            request.signal = static_cast<int>(n);
        else if (option == "--channel" && n <= INT_MAX)
            channel = static_cast<int>(n);
        else
            return false;
    }
    return argc % 2 == 1 && request.pid > 0 && request.tid > 0 && request.signal > 0 &&
           request.signal < NSIG;
}

}  // namespace

int main(int argc, char** argv) {
    // The hook starts us from its signal handler: the crash signal arrives blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Crash data is for its owner only, and so is everything faultpost writes beside it.
    umask(077);

    ostrel::crash::CaptureRequest request;
    int channel = -1;
    if (!parseRequest(argc, argv, request, channel)) {
        std::fputs("usage: ostrel-crash-handler --pid P --tid T --signal S [--component NAME] "
                   "[--channel FD]\n",
                   stderr);
        return kUsage;
    }
    ostrel::crash::HookChannel hook(channel);
    const ostrel::crash::HookRequest fromHook = hook.readRequest();
    request.frame = fromHook.frame;
    request.hold = fromHook.hold;
    using ostrel::syslog::Severity;
    try {
        const ostrel::crash::CaptureResult result = ostrel::crash::captureCrash(request, hook);
        if (result.dumpEnd == ostrel::crash::CopyEnd::CutAtDeadline)
            ostrel::syslog::sendProductEvent(Severity::Warning,
                                             ostrel::crash::cutDumpText(request, result));
        return 0;
    } catch (const ostrel::crash::CaptureError& e) {
        const bool refused = e.code() == ostrel::crash::CaptureErrorCode::Refused;
        ostrel::syslog::sendProductEvent(refused ? Severity::Warning : Severity::Error,
                                         ostrel::crash::failureText(request, e.what()));
        return refused ? kRefused : kFailed;
    } catch (const std::exception& e) {
        ostrel::syslog::sendProductEvent(Severity::Error,
                                         ostrel::crash::failureText(request, e.what()));
        return kFailed;
    }
}
