// Whether the display server the environment names actually answers. The toolkit aborts the
// process when it cannot connect, so the interactive run asks first.
#pragma once

namespace faultpost {

// True when QT_QPA_PLATFORM needs no display server, or when the X server of DISPLAY or the
// Wayland compositor of WAYLAND_DISPLAY accepts a connection.
bool displayServerAnswers();

}  // namespace faultpost
