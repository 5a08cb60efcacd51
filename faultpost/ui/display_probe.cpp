/*
 * Probes the display server named by the environment by opening and then closing a real
 * connection: an xcb connection for X11, a Unix stream socket connect for Wayland. An empty
 * variable counts as unset, and any failure along the way answers false.
 */
#include "faultpost/ui/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace faultpost {
namespace {

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool x11Answers() {
    const char* display = env("DISPLAY");
    if (!display)
        return false;
    xcb_connection_t* c = xcb_connect(display, nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    // An error connection must still be released, so any non-null connection is disconnected
    // whether or not it failed.
    if (c)
        xcb_disconnect(c);
    return ok;
}

bool waylandAnswers() {
    const char* name = env("WAYLAND_DISPLAY");
    if (!name)
        return false;
    std::string path = name;
    // A relative WAYLAND_DISPLAY is resolved against XDG_RUNTIME_DIR, e.g. "wayland-0" becomes
    // "<runtime>/wayland-0"; without that variable the probe answers false.
    if (path.front() != '/') {
        const char* runtime = env("XDG_RUNTIME_DIR");
        if (!runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path with its terminating zero must fit sun_path, else the socket cannot be named and
    // the probe answers false.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool displayServerAnswers(DisplayServer server) {
    return server == DisplayServer::X11 ? x11Answers() : waylandAnswers();
}

}  // namespace faultpost
