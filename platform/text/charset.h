// Conversion between wide text and the 8-bit charset of the process locale, which stands in for
// the thread's ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::text {

// Sets the process locale from the environment (LC_ALL, LANG, ...), each category that names an
// available locale where some do not. Call once at start.
void initLocale();

// Wide text to the locale charset; a character the charset lacks becomes "?".
std::string toLocal(std::wstring_view wide);

// Locale charset to wide text; a byte sequence that does not decode becomes "?".
std::wstring fromLocal(std::string_view bytes);

}  // namespace ostrel::text
