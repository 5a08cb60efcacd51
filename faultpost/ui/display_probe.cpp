#include "faultpost/ui/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
    if (c)
        xcb_disconnect(c);
    return ok;
}

bool waylandAnswers() {
    const char* name = env("WAYLAND_DISPLAY");
    if (!name)
        return false;
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = env("XDG_RUNTIME_DIR");
        if (!runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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

bool displayServerAnswers() {
    const char* platforms = env("QT_QPA_PLATFORM");
    if (!platforms)
        return waylandAnswers() || x11Answers();
    // "name[:options]", possibly a ";"-separated list of fallbacks: any usable entry will do.
    std::string_view list(platforms);
    while (!list.empty()) {
        const auto end = list.find(';');
        std::string_view entry = list.substr(0, end);
        entry = entry.substr(0, entry.find(':'));
        if (entry == "xcb") {
            if (x11Answers())
                return true;
        } else if (entry.starts_with("wayland")) {
            if (waylandAnswers())
                return true;
        } else if (!entry.empty()) {
            return true;  // offscreen, vnc, eglfs, linuxfb, ...: no display server needed
        }
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    }
    return false;
}

}  // namespace faultpost
