/*
 * Decides from environment variables, read through the injected getenv, whether a display can be
 * had. With no QT_QPA_PLATFORM it accepts Wayland or X11; otherwise it walks the platform list and
 * accepts the first entry that needs no display server, or whose server is named and answers.
 */
#include "faultpost/ui/display_check.h"

#include <string_view>

namespace faultpost {
namespace {

bool isSet(const char* value) {
    return value && *value;
}

}  // namespace

bool displayAvailable(const std::function<const char*(const char*)>& getenv,
                      const std::function<bool(DisplayServer)>& answers) {
    // A server counts only when its variable is set and non-empty and, if answers is given, it
    // responds. Example: "wayland;xcb" with WAYLAND_DISPLAY unset and DISPLAY set fails on
    // wayland, then returns true on xcb.
    auto usable = [&](DisplayServer server, const char* variable) {
        return isSet(getenv(variable)) && (!answers || answers(server));
    };
    auto x11 = [&] { return usable(DisplayServer::X11, "DISPLAY"); };
    auto wayland = [&] { return usable(DisplayServer::Wayland, "WAYLAND_DISPLAY"); };
    const char* platformValue = getenv("QT_QPA_PLATFORM");
    if (!isSet(platformValue)) {
        return wayland() || x11();
    }
    // "name[:options]", possibly a ";"-separated list of fallbacks: any usable entry will do.
    std::string_view list(platformValue);
    while (!list.empty()) {
        const auto end = list.find(';');
        std::string_view entry = list.substr(0, end);
        entry = entry.substr(0, entry.find(':'));
        if (entry == "xcb") {
            if (x11()) {
                return true;
            }
        } else if (entry.starts_with("wayland")) {
            if (wayland()) {
                return true;
            }
        } else if (!entry.empty()) {
            return true;  // offscreen, vnc, eglfs, linuxfb, ...: no display server needed
        }
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    }
    // Reached when every entry failed or was empty, e.g. a value of just ";".
    return false;
}

}  // namespace faultpost
