// Character classes and case by Unicode, whatever locale the host process runs in.
#pragma once

#include <locale.h>

namespace ostrel::text {

// The C.UTF-8 LC_CTYPE locale, made once per loaded image and freed when that image unloads (a
// plug-in that links this code is loaded and unloaded many times in one console process). Null
// when the C library lacks C.UTF-8; callers then fall back to ASCII rules.
locale_t unicodeLocale();

}  // namespace ostrel::text
