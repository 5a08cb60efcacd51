#pragma once

#include <cstdint>

namespace faultpost {

// The report's "status" value; the registry holds it as an unsigned DWORD, so the numbers are
// part of the stored format.
enum class ReportStatus : std::int32_t {
    Pending = 0,
    Submitted = 1,
    NotSubmitted = 2,
    Invalid = -1,
};

}  // namespace faultpost
