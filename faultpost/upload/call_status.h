// How one remote call ended. The call layer reports every failure in this value and raises none;
// the uploader turns a failed call into its FileUploaderException.
#pragma once

namespace faultpost {

enum class CallStatus {
    Ok,
    SetupFailed,  // the client could not be made or the call could not be set up
    UnknownName,  // the method name is not one the protocol accepts
    Failed,       // the call went out and failed: transport, HTTP, response or fault
    Cancelled,    // the caller stopped the call while it ran
};

inline bool failed(CallStatus status) {
    return status != CallStatus::Ok;
}

}  // namespace faultpost
