// Reports per day as bar geometry that a template turns into inline SVG: only numbers and
// dates leave here, so a chart can carry no markup from a report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/store/report_store.h"  // kSecondsPerDay: the days the store counts

namespace ostrel::server {

struct ChartBar {
    int x = 0, y = 0, width = 0, height = 0;
    std::string tip;  // "YYYY-MM-DD: N"
};

struct Chart {
    int width = 0, height = 0;
    std::string label;
    std::vector<ChartBar> bars;
    std::string firstLabel, lastLabel;  // the first and last day, YYYY-MM-DD
    std::int64_t most = 0;              // the highest count of a day
};

// One bar per day from `firstDay` to `lastDay` (days since the epoch, inclusive); `counts`
// holds (day, count) pairs, days without one have none. `barWidth` pixels per day.
Chart dailyChart(std::int64_t firstDay, std::int64_t lastDay,
                 const std::vector<std::pair<std::int64_t, std::int64_t>>& counts, int barWidth,
                 int height, const std::string& label);

std::string dayText(std::int64_t day);

}  // namespace ostrel::server
