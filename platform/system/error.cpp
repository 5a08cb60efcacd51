/*
 * Stores the wide message and hands its UTF-8 form to std::runtime_error.
 */
#include "platform/system/error.h"

#include "platform/text/utf.h"

namespace ostrel {

Error::Error(std::wstring message)
    : std::runtime_error(text::toUtf8(message)), message_(std::move(message)) {}

}  // namespace ostrel
