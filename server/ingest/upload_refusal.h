// Why an upload is refused: each reason has the fault text the sender's user reads inside
// faultpost's "ERROR(uploading report) %s, contact customer support." and a short name for the
// log and the metrics.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::server {

enum class Refusal {
    UnknownPath,
    UnknownMethod,
    DamagedRequest,
    WrongParameter,
    BadBase64,
    NotPack,
    TooLarge,
    Busy,
    NoSpace,
    StoreFailed,
};

inline constexpr Refusal kAllRefusals[] = {
    Refusal::UnknownPath,    Refusal::UnknownMethod, Refusal::DamagedRequest, Refusal::WrongParameter,
    Refusal::BadBase64,      Refusal::NotPack,       Refusal::TooLarge,       Refusal::Busy,
    Refusal::NoSpace,        Refusal::StoreFailed,
};

// The short name ("bad_base64"): log lines and the metrics' reason label.
const char* refusalName(Refusal refusal);
// The XML-RPC fault code: the reason's place in the list above, from 1.
int refusalFaultCode(Refusal refusal);
// The fault text; `maxUploadMb` is named by the size refusal.
std::string refusalText(Refusal refusal, std::uint64_t maxUploadMb);

// Thrown inside the upload path; the connection turns it into the fault.
struct UploadRefused {
    Refusal refusal;
};

}  // namespace ostrel::server
