/*
 * Binds a Unix datagram socket at a file in the object's own temporary folder and exports that
 * path through an environment guard. Messages sent there queue in the socket until read. Both
 * readers take one datagram into a 64 KiB buffer. receive waits up to the receive timeout;
 * receiveQueued never waits. Either returns empty on timeout, error or an empty datagram.
 */
#include "tests/support/syslog_capture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ostrel::test {

namespace {
// Ten seconds, set as SO_RCVTIMEO, so receive returns instead of blocking.
constexpr timeval kReceiveBound{10, 0};
}

SyslogCapture::SyslogCapture() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating null, hence >=.
    if (path_.size() >= sizeof addr.sun_path) {
        ::close(fd_);
        throw std::system_error(ENAMETOOLONG, std::generic_category(), path_);
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "bind " + path_);
    }
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &kReceiveBound, sizeof kReceiveBound);
    environment_.set("OSTREL_SYSLOG_SOCKET", path_);
}

SyslogCapture::~SyslogCapture() {
    ::close(fd_);
}

std::string SyslogCapture::receive() {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string SyslogCapture::receiveQueued() {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace ostrel::test
