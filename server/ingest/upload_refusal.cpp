/*
 * Maps each refusal reason to three things: its short name for logs and metrics, its XML-RPC fault
 * code and the text the sender's user reads. The three functions are separate lookups on the enum,
 * so a new reason needs a case in both switches. The fault code comes from the enum's order, so
 * reordering the enum changes the codes that senders see.
 */
#include "upload_refusal.h"

namespace ostrel::server {

const char* refusalName(Refusal refusal) {
    switch (refusal) {
    case Refusal::UnknownPath: return "unknown_path";
    case Refusal::UnknownMethod: return "unknown_method";
    case Refusal::DamagedRequest: return "damaged_request";
    case Refusal::WrongParameter: return "wrong_parameter";
    case Refusal::BadBase64: return "bad_base64";
    case Refusal::NotPack: return "not_pack";
    case Refusal::TooLarge: return "too_large";
    case Refusal::Busy: return "busy";
    case Refusal::NoSpace: return "no_space";
    case Refusal::StoreFailed: return "store_failed";
    }
    // Reached only for a value outside the named reasons, such as one cast from an int; it falls
    // back to the store failure's name.
    return "store_failed";
}

// Counts from 1: UnknownPath is 1 and StoreFailed, the tenth, is 10.
int refusalFaultCode(Refusal refusal) { return static_cast<int>(refusal) + 1; }

std::string refusalText(Refusal refusal, std::uint64_t maxUploadMb) {
    switch (refusal) {
    case Refusal::UnknownPath:
        return "The report server offers no upload service at this address";
    case Refusal::UnknownMethod:
        return "The report server does not know the request it was sent";
    case Refusal::DamagedRequest:
        return "The report server received a damaged request";
    case Refusal::WrongParameter:
        return "The report server expects one report sent as text";
    case Refusal::BadBase64:
        return "The report was damaged on its way to the report server";
    case Refusal::NotPack:
        return "The report server received something that is not a report package";
    case Refusal::TooLarge:
        // Only this text uses maxUploadMb; with 100 it ends in "(100 MB)".
        return "The report is larger than the report server accepts (" +
               std::to_string(maxUploadMb) + " MB)";
    case Refusal::Busy:
        return "The report server is busy; please send the report again later";
    case Refusal::NoSpace:
        return "The report server has too little disk space; please send the report again later";
    case Refusal::StoreFailed:
        return "The report server could not store the report; please send it again later";
    }
    // The same fallback as the name's: an unnamed value reads as a store failure.
    return "The report server could not store the report; please send it again later";
}

}  // namespace ostrel::server
