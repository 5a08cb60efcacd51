#include "report_store.h"

namespace ostrel::server {

const char* outcomeName(ReportOutcome outcome) {
    switch (outcome) {
    case ReportOutcome::Verified: return "verified";
    case ReportOutcome::Rejected: return "rejected";
    case ReportOutcome::Failed: return "failed";
    }
    return "failed";
}

const char* stateName(ReportState state) {
    switch (state) {
    case ReportState::Queued: return "queued";
    case ReportState::Processing: return "processing";
    case ReportState::Done: return "done";
    }
    return "queued";
}

}  // namespace ostrel::server
