// The report key that faultpost reads, below the report root of this account.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "formats/report_record.h"

namespace ostrel::crash {

using formats::RecordedFile;

// Writes "...\QualityReport\History\<name>" with `status` 0 and the subkey "Files" (one value per
// file: name = full path, data = digest) in one registry transaction, so a reader sees the whole
// report or none. Fails when a report of that name exists.
void recordReport(const std::string& name, const std::vector<RecordedFile>& files);

}  // namespace ostrel::crash
