// Whether a display server named by the environment actually accepts a connection.
#pragma once

#include "faultpost/ui/display_check.h"

namespace faultpost {

// X11: the server of DISPLAY; Wayland: the compositor socket of WAYLAND_DISPLAY.
bool displayServerAnswers(DisplayServer server);

}  // namespace faultpost
