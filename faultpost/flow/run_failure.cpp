/*
 * Gives every run failure a single text and icon. RunException carries a text chosen from its
 * code. describeFailure tests the known exception types in order and builds the message.
 * reportSilently writes the result where a run without a window can leave it.
 */
#include "faultpost/flow/run_failure.h"

#include <cstdio>

#include "crypto/crypto_exception.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/syslog/product_event.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace {

const wchar_t* runErrorText(RunError code) {
    switch (code) {
        case RunError::NoReportName:
            return L"This executable is internal to OSTREL and is not intended to be used "
                   L"standalone";
        case RunError::ReportBusy:
            return L"This report is already being processed.";
        case RunError::LockUnavailable:
            return L"ERROR(report lock) can't lock the report, contact customer support.";
        case RunError::ReportNotPending:
            // ReportNotPending, and any code outside the enum, get the shared kNotPendingText.
            break;
    }
    return kNotPendingText;
}

}  // namespace

// Pairs the code with its fixed text in CodedError.
RunException::RunException(RunError code) : CodedError(code, runErrorText(code)) {}

RunFailure describeFailure(const std::exception& error) {
    // The first matching type wins, and only the run's own errors get the Error icon.
    if (const auto* run = dynamic_cast<const RunException*>(&error))
        return {run->message(), FatalIcon::Error};
    if (const auto* report = dynamic_cast<const ReportException*>(&error))
        return {report->message(), FatalIcon::None};
    if (const auto* upload = dynamic_cast<const FileUploaderException*>(&error)) {
        return {L"ERROR(uploading report) " + upload->message() + L", contact customer support.",
                FatalIcon::None};
    }
    // Packaging turns provider failures into report errors; these only catch what slips past
    // it, so that the run still ends the one agreed way.
    if (const auto* crypto = dynamic_cast<const ostrel::crypto::CryptoException*>(&error)) {
        return {L"ERROR:(" + crypto->message() + L") packaging report, contact custom support.",
                FatalIcon::None};
    }
    // This is the last resort for any other std::exception: what() is read as local-charset text,
    // so a what() of "disk full" becomes "ERROR(disk full) packaging report, contact customer
    // support."
    return {L"ERROR(" + ostrel::text::fromLocal(error.what()) +
                L") packaging report, contact customer support.",
            FatalIcon::None};
}

void reportSilently(const RunFailure& failure) {
    // The text is converted to the local charset for the console, with a newline so that each
    // failure stands on its own line.
    const std::string line = ostrel::text::toLocal(failure.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // The stream is flushed at once, so the line is written even if the process ends right after.
    std::fflush(stderr);
    // The system log receives the same text as UTF-8.
    ostrel::syslog::sendProductEvent(ostrel::syslog::Severity::Error,
                                     ostrel::text::toUtf8(failure.text));
}

}  // namespace faultpost
