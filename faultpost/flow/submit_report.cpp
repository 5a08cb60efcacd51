/*
 * Joins reports to the uploader: uploadReport turns a crypto provider failure into an uploader
 * error, and submitReport commits the Submitted status only after an upload returns Sent.
 */
#include "faultpost/flow/submit_report.h"

#include "crypto/crypto_exception.h"
#include "faultpost/report/report.h"
#include "faultpost/upload/file_uploader.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/text/charset.h"

namespace faultpost {

UploadOutcome uploadReport(const Report& report, const TransferProgress& progress) {
    // Read before the try, so a ReportException from a missing server setting escapes unchanged
    // instead of being turned into an uploader error.
    const std::wstring serverText = report.server();
    try {
        FileUploader uploader(serverText);
        return uploader.upload(report.packPath(), progress);
    } catch (const ostrel::crypto::CryptoException& error) {
        // A provider's failure here is the upload's, and is told as the upload's.
        throw FileUploaderException(UploadError::CallNotSetUp, error.message());
    }
}

void commitSubmitted(Report& report) {
    // The status is set in memory first, then commitStatus writes it.
    report.setStatus(ReportStatus::Submitted);
    report.commitStatus();
}

UploadOutcome submitReport(Report& report, const TransferProgress& progress,
                           const ReportUpload& upload) {
    const UploadOutcome outcome = upload(report, progress);
    if (outcome == UploadOutcome::Sent)
        commitSubmitted(report);
    return outcome;
}

}  // namespace faultpost
