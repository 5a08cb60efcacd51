// The one place where the report server names the verification and stack code it shares with
// packinspect: the bounds it reads with, and the two calls process_report.cpp makes.
#pragma once

#include <string>

#include "tools/packinspect/reader_limits.h"

namespace ostrel::server {

using ReaderLimits = faultpost::packinspect::ReaderLimits;

}  // namespace ostrel::server
