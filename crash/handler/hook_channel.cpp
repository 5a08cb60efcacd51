#include "crash/handler/hook_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "crash/hook/handler_channel.h"

namespace ostrel::crash {
namespace {

// The request is in the socket before we run; this only covers a hook that was stopped
// (by a debugger, say) between writing it and starting us.
constexpr int kRequestPatienceMs = 1000;

bool receiveAll(int fd, void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kRequestPatienceMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t n = recv(fd, bytes, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        bytes += n, size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

HookChannel::HookChannel(int fd) : fd_(fd) {
    // Nothing this handler starts (faultpost) may keep the hook waiting on this socket.
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

HookRequest HookChannel::readRequest() {
    HookRequest request;
    request.hold = std::chrono::seconds(OSTREL_CRASH_WAIT_SECONDS);
    ostrel_crash_request raw{};
    if (fd_.get() < 0 || !receiveAll(fd_.get(), &raw, sizeof raw) ||
        raw.magic != OSTREL_CRASH_REQUEST_MAGIC)
        return request;
    request.frame.siginfoAddress = raw.siginfo_address;
    request.frame.contextAddress = raw.context_address;
    if (raw.hold_seconds > 0 && raw.hold_seconds <= OSTREL_CRASH_WAIT_SECONDS)
        request.hold = std::chrono::seconds(raw.hold_seconds);
    return request;
}

void HookChannel::tell(HookEvent event) noexcept {
    if (fd_.get() < 0)
        return;
    const char word = event == HookEvent::Attached ? OSTREL_CRASH_ATTACHED : OSTREL_CRASH_RELEASED;
    ssize_t n;
    do {
        n = send(fd_.get(), &word, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
}

}  // namespace ostrel::crash
