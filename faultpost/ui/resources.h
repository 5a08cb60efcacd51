// The Qt resources of faultpost (bitmap 1005) live in a static library: register them once.
#pragma once

namespace faultpost {

// Registers the resources; harmless when called again.
void initResources();

// Resource path of bitmap 1005, the 52 x 52 logo.
inline constexpr char kLogoBitmap[] = ":/bitmap/1005";

}  // namespace faultpost
