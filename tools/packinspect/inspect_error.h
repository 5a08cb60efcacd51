#pragma once

#include <stdexcept>
#include <string>

namespace faultpost::packinspect {

// What a failed inspection says about the package, for callers that file it (a report server
// keeps a not-authentic package for inspection, and may read one again that stopped at a bound
// or at a fault on its own side once that is mended).
enum class InspectErrorKind {
    NotAuthentic,  // not a PACK file, wrong key, tampered, bad signature, catalog disagrees
    Bound,         // beyond a reader bound (or shaped like a zip bomb): neither proved nor refuted
    Local,         // this side failed: a key, the PACK file or a scratch or output file
};

// Why a PACK file does not verify: one line for the operator.
struct InspectError : std::runtime_error {
    explicit InspectError(const std::string& reason,
                          InspectErrorKind kind = InspectErrorKind::NotAuthentic)
        : std::runtime_error(reason), kind(kind) {}
    InspectErrorKind kind;
};

}  // namespace faultpost::packinspect
