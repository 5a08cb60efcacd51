#include "crash/handler/report_record.h"

#include "crash/handler/capture_error.h"
#include "platform/registry/registry.h"
#include "platform/registry/report_root.h"
#include "platform/registry/values.h"
#include "platform/text/utf.h"

namespace ostrel::crash {
namespace {

using namespace ostrel::registry;

void check(LSTATUS status, const std::string& what) {
    if (status != ERROR_SUCCESS)
        throw CaptureError(CaptureErrorCode::Record, what + ": " + statusText(status));
}

}  // namespace

void recordReport(const std::string& name, const std::vector<RecordedFile>& files) {
    const HKEY& root = reportRoot();
    WriteBatch batch;
    check(batch.include(root), std::string("cannot open ") + reportRootName());
    const std::wstring keyPath =
        std::wstring(kReportHistoryKeyPath) + L"\\" + ostrel::text::fromUtf8(name);
    HKEY report;
    bool created = false;
    check(RegCreateKeyEx(root, keyPath, KEY_ALL_ACCESS, report, &created),
          "cannot create the report key " + name);
    if (!created)
        throw CaptureError(CaptureErrorCode::Record, "the report key " + name + " exists already");
    HKEY list;
    check(RegCreateKeyEx(report, L"Files", KEY_ALL_ACCESS, list), "cannot create its Files key");
    for (const RecordedFile& file : files)
        check(setString(list, ostrel::text::fromUtf8(file.path), ostrel::text::fromUtf8(file.sha1)),
              "cannot list " + file.path);
    check(setDword(report, L"status", 0), "cannot set its status");
    check(batch.commit(), "cannot store the report " + name);
}

}  // namespace ostrel::crash
