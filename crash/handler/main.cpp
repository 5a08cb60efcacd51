// ostrel-crash-handler --pid P --tid T --signal S [--component NAME] [--channel FD]
// Started by the crash hook inside a crashing process; writes the report of that crash and hands
// it to faultpost. FD is the hook's end of their channel (crash/hook/handler_channel.h), which
// brings the signal frame's addresses. Exit codes: handler_command_line.h. Refusals, failures
// and a dump cut at the hold deadline leave one system-log line.
#include <signal.h>
#include <sys/stat.h>

#include "crash/handler/capture.h"
#include "crash/handler/capture_error.h"
#include "crash/handler/handler_command_line.h"
#include "platform/syslog/product_event.h"

int main(int argc, char** argv) {
    // The hook starts us from its signal handler: the crash signal arrives blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Crash data is for its owner only, and so is everything faultpost writes beside it.
    umask(077);

    using namespace ostrel::crash;
    HandlerOptions options;
    if (const std::optional<int> end = parseHandlerCommandLine(argc, argv, options))
        return *end;
    CaptureRequest& request = options.request;
    HookChannel hook(options.channel);
    const HookRequest fromHook = hook.readRequest();
    request.frame = fromHook.frame;
    request.hold = fromHook.hold;
    using ostrel::syslog::Severity;
    try {
        const CaptureResult result = captureCrash(request, hook);
        if (result.dumpEnd == CopyEnd::CutAtDeadline)
            ostrel::syslog::sendProductEvent(Severity::Warning, cutDumpText(request, result));
        return kExitReported;
    } catch (const CaptureError& e) {
        const bool refused = e.code() == CaptureErrorCode::Refused;
        ostrel::syslog::sendProductEvent(refused ? Severity::Warning : Severity::Error,
                                         failureText(request, e.what()));
        return refused ? kExitRefused : kExitFailed;
    } catch (const std::exception& e) {
        ostrel::syslog::sendProductEvent(Severity::Error, failureText(request, e.what()));
        return kExitFailed;
    }
}
