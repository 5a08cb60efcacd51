// What `groups` and `report` print: text for people, JSON for scripts.
#pragma once

#include <iosfwd>
#include <vector>

#include "server/commands/commands.h"
#include "server/store/report_store.h"

namespace ostrel::server {

void writeGroups(const std::vector<GroupView>& groups, Output format, std::ostream& out);
void writeReport(const ReportView& report, Output format, std::ostream& out);
// "2026-12-17T02:16:47Z".
std::string isoTime(std::int64_t seconds);

}  // namespace ostrel::server
