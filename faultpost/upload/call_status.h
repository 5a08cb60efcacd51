// Status of the steps of a remote call, in the manner of COM result codes: negative is failure.
#pragma once

#include <cstdint>

namespace faultpost {

using CallStatus = std::int32_t;

inline constexpr CallStatus kCallOk = 0;
// The client could not be made or the call could not be set up (E_FAIL).
inline constexpr CallStatus kCallSetupFailed = static_cast<CallStatus>(0x80004005u);
// The method name is not one the protocol accepts (DISP_E_UNKNOWNNAME).
inline constexpr CallStatus kCallUnknownName = static_cast<CallStatus>(0x80020006u);
// The call went out and failed: transport, HTTP, response or fault (DISP_E_EXCEPTION).
inline constexpr CallStatus kCallFailed = static_cast<CallStatus>(0x80020009u);

// The caller stopped the call while it ran (E_ABORT).
inline constexpr CallStatus kCallCancelled = static_cast<CallStatus>(0x80004004u);

inline bool failed(CallStatus status) {
    return status < 0;
}

}  // namespace faultpost
