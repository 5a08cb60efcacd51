// Submission: the step that joins the report to the transport. The report knows nothing of how
// its PACK file travels, the uploader nothing of reports.
#pragma once

#include <functional>

#include "faultpost/upload/file_uploader.h"

namespace faultpost {

class Report;

// Sends the report's PACK file to the configured server. Raises FileUploaderException when the
// file did not reach the server (describeFailure makes it "ERROR(uploading report) <uploader's
// text>, contact customer support."), ReportException when the server setting is missing. `progress` hears of the bytes sent on the calling
// thread and may cancel; a cancelled upload raises nothing and changes nothing.
UploadOutcome uploadReport(const Report& report,
                           const TransferProgress& progress = TransferProgress());

// How a run sends its report: uploadReport in the program.
using ReportUpload = std::function<UploadOutcome(const Report&, const TransferProgress&)>;

// Records the report as submitted, once it was sent.
void commitSubmitted(Report& report);

// Sends the report with `upload`, then records it as submitted when it was sent; a cancelled
// upload records nothing. Raises what the upload or the status write raises.
UploadOutcome submitReport(Report& report, const TransferProgress& progress = TransferProgress(),
                           const ReportUpload& upload = uploadReport);

}  // namespace faultpost
