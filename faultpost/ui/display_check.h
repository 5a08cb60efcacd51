// Whether the interactive run can have a display, decided before the toolkit is started (the
// toolkit aborts the process when it finds none).
#pragma once

#include <functional>
#include <string>

namespace faultpost {

enum class DisplayServer { X11, Wayland };

// `getenv` returns the variable's value or null; `answers` tells whether a named display server
// accepts a connection (by default it is assumed to). True when QT_QPA_PLATFORM names a platform
// that needs no display server, or when a display server it may use (X11: DISPLAY; Wayland:
// WAYLAND_DISPLAY; unset platform: either) is named and answers.
bool displayAvailable(const std::function<const char*(const char*)>& getenv,
                      const std::function<bool(DisplayServer)>& answers = {});

}  // namespace faultpost
