/*
 * Turns per-day counts into bar positions in pixels. dailyChart sums the in-range counts into a
 * map sorted by day, scales each day's sum against the largest one, and labels the bars and the
 * chart's two ends with dayText.
 */
#include "svg_chart.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace ostrel::server {

std::string dayText(std::int64_t day) {
    const std::time_t at = static_cast<std::time_t>(day * kSecondsPerDay);
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

Chart dailyChart(std::int64_t firstDay, std::int64_t lastDay,
                 const std::vector<std::pair<std::int64_t, std::int64_t>>& counts, int barWidth,
                 int height, const std::string& label) {
    std::map<std::int64_t, std::int64_t> byDay;
    // Starting at 1 keeps the division below defined when no day falls in range or every count is
    // zero; chart.most still reports 0 when no day was kept.
    std::int64_t most = 1;
    for (const auto& [day, count] : counts) {
        if (day < firstDay || day > lastDay)
            continue;
        byDay[day] += count;
        most = std::max(most, byDay[day]);
    }
    Chart chart;
    chart.height = height;
    chart.width = static_cast<int>(lastDay - firstDay + 1) * barWidth;
    chart.label = label;
    chart.firstLabel = dayText(firstDay);
    chart.lastLabel = dayText(lastDay);
    chart.most = byDay.empty() ? 0 : most;
    for (const auto& [day, count] : byDay) {
        ChartBar bar;
        // Bars scale to height - 1 and are never shorter than 1 pixel. With height 50, most 8 and
        // count 2, a bar is 2 * 49 / 8 = 12 pixels tall and starts at y = 38.
        bar.height = std::max<int>(1, static_cast<int>(count * (height - 1) / most));
        bar.x = static_cast<int>(day - firstDay) * barWidth;
        bar.y = height - bar.height;
        bar.width = std::max(1, barWidth - 1);
        bar.tip = dayText(day) + ": " + std::to_string(count);
        chart.bars.push_back(bar);
    }
    return chart;
}

}  // namespace ostrel::server
