#pragma once

#include <stdexcept>

namespace faultpost::packinspect {

// Why a PACK file does not verify: one line for the operator.
struct InspectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace faultpost::packinspect
