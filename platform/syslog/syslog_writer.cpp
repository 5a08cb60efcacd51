/*
 * Builds one RFC 5424 line and sends it as a single datagram to a Unix socket. send() resolves the
 * socket path and assembles "<pri>1 time host OSTREL pid msgid - message" from the helpers here.
 * It opens a new socket for each call, closes it on return, and ends silently on any error.
 */
#include "platform/syslog/syslog_writer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/system/environment.h"
#include "platform/system/unique_fd.h"

namespace ostrel::syslog {
namespace {

// Facility 1 is user. The PRI field is facility * 8 + severity.
constexpr int kFacilityUser = 1;

std::string timestamp() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm utc{};
    gmtime_r(&ts.tv_sec, &utc);
    char buf[40];
    // The time is UTC to the second, followed by microseconds: tv_nsec 123456789 gives ".123456Z".
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(buf + n, sizeof buf - n, ".%06ldZ", ts.tv_nsec / 1000);
    return buf;
}

std::string hostname() {
    char buf[256] = {};
    // One byte is held back so a cut name stays NUL-terminated. "-" is RFC 5424's nil value for an
    // unknown host.
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0')
        return "-";
    return buf;
}

// The parts one after the other. (A chain of operator+ on temporaries here makes GCC 12 report a
// false -Wrestrict overlap in optimised builds.)
std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    std::string out;
    // The whole length is reserved first, so the appends never reallocate.
    out.reserve(size);
    for (std::string_view part : parts)
        out += part;
    return out;
}

}  // namespace

std::string socketPath() {
    return ostrel::sys::pathOverride("OSTREL_SYSLOG_SOCKET").value_or("/dev/log");
}

void send(Severity severity, std::string_view msgId, std::string_view message) noexcept {
    try {
        const std::string path = socketPath();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path and its NUL must fit in sun_path; a longer path sends nothing.
        if (path.size() >= sizeof addr.sun_path)
            return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

        // For example, Warning gives 1 * 8 + 4 = 12, so the line starts "<12>1 ".
        const int pri = kFacilityUser * 8 + static_cast<int>(severity);
        const std::string packet =
            joined({"<", std::to_string(pri), ">1 ", timestamp(), " ", hostname(), " OSTREL ",
                    std::to_string(getpid()), " ", msgId, " - ", message});
        // UniqueFd closes the socket on every return, and SOCK_CLOEXEC keeps it out of any program
        // run later.
        const ostrel::sys::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sock.get() < 0)
            return;
        (void)::sendto(sock.get(), packet.data(), packet.size(), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } catch (...) {
        // The log is best effort: a failure leaves no trace.
    }
}

}  // namespace ostrel::syslog
