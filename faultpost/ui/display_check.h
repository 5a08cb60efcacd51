// Whether the interactive run can have a display, decided from the environment alone, before
// the toolkit is started (the toolkit aborts the process when it finds none).
#pragma once

#include <functional>
#include <string>

namespace faultpost {

// `getenv` returns the variable's value or null. True when QT_QPA_PLATFORM names a platform that
// needs no display server, or when the display server it needs (X11: DISPLAY; Wayland:
// WAYLAND_DISPLAY; unset platform: either) is named.
bool displayAvailable(const std::function<const char*(const char*)>& getenv);

}  // namespace faultpost
