/*
 * Records a report as pending through formats::writeReportRecord and turns its FormatError into
 * CaptureError(Record).
 */
#include "crash/handler/report_record.h"

#include "crash/handler/capture_error.h"
#include "formats/format_error.h"

namespace ostrel::crash {

void recordReport(const std::string& name, const std::vector<RecordedFile>& files) {
    try {
        formats::writeReportRecord({name, files, formats::kStatusPending});
    } catch (const formats::FormatError& e) {
        throw CaptureError(CaptureErrorCode::Record, e.what());
    }
}

}  // namespace ostrel::crash
