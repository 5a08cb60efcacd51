/*
 * Holds the helpers every ReportStore implementation shares: stored names of outcomes, states and
 * roles and their reverse lookups, line lists packed into one text, the frame lines a group shows,
 * the split of a time window into whole and part days, and a copy of one store into another.
 * copyReports uses only the ReportStore interface: it checks that the target is empty, copies
 * users first, then walks report ids page by page into importReport. detailsOf and importedState
 * shape a ReportView into what an import writes.
 */
#include "report_store.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/utf.h"

namespace ostrel::server {

// Any value outside the three cases falls through the switch and is named "failed".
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
    // A value outside the switch is named "queued".
    return "queued";
}

std::optional<ReportOutcome> outcomeFromName(const std::string& name) {
    for (const auto outcome : {ReportOutcome::Verified, ReportOutcome::Rejected, ReportOutcome::Failed}) {
        if (name == outcomeName(outcome))
            return outcome;
    }
    return std::nullopt;
}

// Every name except "processing" and "done", the empty name included, reads as Queued.
ReportState stateFromName(const std::string& name) {
    if (name == "processing")
        return ReportState::Processing;
    return name == "done" ? ReportState::Done : ReportState::Queued;
}

// Lines are separated by "\n" with none after the last: {"a","b"} gives "a\nb". An empty list and
// a list holding one empty string both give "".
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// A trailing newline adds no empty last line and "" gives no lines: "a\n" gives {"a"}, while
// "a\n\nb" gives {"a","","b"}.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // When no newline remains, end is npos, so end - start is huge and substr takes the rest
        // of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void QueueCounts::add(const std::string& state, const std::optional<std::string>& outcome,
                      std::int64_t n) {
    // A finished report whose outcome is absent or unknown counts as failed. Queued and processing
    // reports ignore the outcome.
    const ReportOutcome finished =
        outcome ? outcomeFromName(*outcome).value_or(ReportOutcome::Failed) : ReportOutcome::Failed;
    switch (stateFromName(state)) {
    case ReportState::Queued: queued += n; return;
    case ReportState::Processing: processing += n; return;
    case ReportState::Done: break;
    }
    if (finished == ReportOutcome::Verified)
        verified += n;
    else if (finished == ReportOutcome::Rejected)
        rejected += n;
    else
        failed += n;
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

std::string frameLine(const StoredFrame& frame) {
    char offset[24];
    // 24 bytes hold "0x", at most 16 hex digits of a 64-bit offset and the terminator.
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(frame.offset));
    const std::string where = (frame.module.empty() ? std::string("?") : frame.module) + "+" + offset;
    // Module "libc.so", offset 6699 and function "abort" give "abort (libc.so+0x1a2b)". An empty
    // module gives "?+0x1a2b".
    return frame.function.empty() ? where : frame.function + " (" + where + ")";
}

std::vector<std::string> topFramesOf(const std::vector<StoredFrame>& frames) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < frames.size() && lines.size() < kGroupTopFrames; ++i)
        lines.push_back(frameLine(frames[i]));
    return lines;
}

ProcessedReport detailsOf(const ReportView& report) {
    ProcessedReport details;
    details.outcome = report.outcome.value_or(ReportOutcome::Failed);
    details.reason = report.reason;
    details.unique = report.unique;
    details.lk = report.lk;
    details.product = report.product;
    details.files = report.files;
    details.signal = report.signal;
    details.signalCode = report.signalCode;
    details.faultAddress = report.faultAddress;
    details.threads = report.threads;
    // A view with crashing frames but no threads gets one thread, id 0, marked crashing, so its
    // detail rows still hold those frames.
    if (details.threads.empty() && !report.crashingFrames.empty())
        details.threads.push_back({0, true, report.crashingFrames});
    details.modules = report.modules;
    details.signature = report.signature;
    // The top frames are rebuilt from the crashing frames with frameLine, not copied from the
    // view.
    details.topFrames = topFramesOf(report.crashingFrames);
    return details;
}

ReportState importedState(const ReportView& report) {
    return report.state == ReportState::Processing ? ReportState::Queued : report.state;
}

WindowParts splitWindow(const TimeWindow& window) {
    WindowParts parts;
    // A negative start is clamped to 0, and an end before the start is raised to it, so the window
    // is never reversed.
    const std::int64_t from = std::max<std::int64_t>(window.from, 0);
    const std::int64_t until = std::max(window.until, from);
    // firstDay rounds up to a midnight, endDay rounds down. With from 90000 and until 300000:
    // firstDay 2, endDay 3, before [90000,172800), after [259200,300000).
    const std::int64_t firstDay = from / kSecondsPerDay + (from % kSecondsPerDay != 0 ? 1 : 0);
    const std::int64_t endDay = until / kSecondsPerDay;
    if (firstDay >= endDay) {  // no whole day inside: all of it counted from the reports
        parts.before = {from, until};
        // The after part is empty, so the part days are not counted twice.
        parts.after = {until, until};
        return parts;
    }
    parts.firstDay = firstDay;
    parts.endDay = endDay;
    parts.before = {from, firstDay * kSecondsPerDay};
    parts.after = {endDay * kSecondsPerDay, until};
    return parts;
}

std::int64_t copyReports(ReportStore& from, ReportStore& to) {
    // A report in any state, queued included, refuses the import.
    const QueueCounts held = to.counts();
    if (held.queued + held.processing + held.verified + held.rejected + held.failed != 0)
        throw StoreError(StoreErrorCode::Conflict,
                         text::fromUtf8("report store: the store to import into already holds "
                                        "reports; import into an empty one"));
    // Every name is checked before anything is written: a clash leaves `to` as it was.
    const auto users = from.users();
    for (const auto& user : users) {
        if (to.findUser(user.name))
            throw StoreError(StoreErrorCode::Conflict,
                             text::fromUtf8("report store: the store to import into already has "
                                            "a user named " + user.name));
    }
    // Users are written only after every name has passed the check above.
    for (const auto& user : users)
        to.addUser(user);
    // Pages keep the memory bounded however many reports there are.
    constexpr std::int64_t kPage = 500;
    std::int64_t copied = 0;
    // Each page starts after the highest id of the last one. This relies on reportIds returning
    // ids in ascending order.
    for (std::int64_t after = 0;;) {
        const auto ids = from.reportIds(after, kPage);
        if (ids.empty())
            break;
        for (const auto id : ids) {
            // An id whose report reads back as nullopt is skipped and not counted.
            if (const auto report = from.report(id)) {
                to.importReport(*report);
                ++copied;
            }
        }
        after = ids.back();
    }
    return copied;
}

}  // namespace ostrel::server
