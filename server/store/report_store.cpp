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

const char* roleName(UserRole role) {
    return role == UserRole::Admin ? "admin" : "viewer";
}

std::optional<UserRole> roleFromName(const std::string& name) {
    if (name == "viewer")
        return UserRole::Viewer;
    if (name == "admin")
        return UserRole::Admin;
    return std::nullopt;
}

}  // namespace ostrel::server
