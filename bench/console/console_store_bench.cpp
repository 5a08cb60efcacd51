// Times the store calls behind the console's two busiest pages on a filled store:
//   top crashes: topGroups(window, 50) and the trend of each listed group (dailyCounts);
//   a group:     group, both spreads, dailyCounts over 60 days and the first page of reports.
// Usage: bench_console_store DATABASE [benchmark flags], DATABASE a SQLite file or a
// postgresql:// URI; the windows end at the store's newest report, so an old store measures
// the same as a fresh one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "server/store/postgres_store.h"
#include "server/store/sqlite_store.h"

namespace {

using namespace ostrel::server;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kTopLimit = 50;

std::unique_ptr<ReportStore> store;
std::int64_t newest = 0;
std::string biggestGroup, middleGroup;

void topCrashesPage(benchmark::State& state) {
    const TimeWindow window{newest - state.range(0) * kDay, newest + 1};
    for (auto _ : state) {
        const auto top = store->topGroups(window, kTopLimit);
        std::vector<std::string> signatures;
        for (const auto& group : top)
            signatures.push_back(group.signature);
        benchmark::DoNotOptimize(store->dailyCounts(signatures, window));
    }
}

void groupPage(benchmark::State& state, const std::string& signature) {
    const TimeWindow chart{newest - 60 * kDay, newest + 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->group(signature));
        benchmark::DoNotOptimize(store->productSpread(signature));
        benchmark::DoNotOptimize(store->lkSpread(signature));
        benchmark::DoNotOptimize(store->dailyCounts({signature}, chart));
        benchmark::DoNotOptimize(store->groupReports(signature, {0, 50}));
    }
}

void searchByProduct(benchmark::State& state) {
    ReportSearch search;
    search.product = "OSTREL-Agent";
    search.outcome = ReportOutcome::Verified;
    for (auto _ : state)
        benchmark::DoNotOptimize(store->searchReports(search, {0, 50}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::cerr << "usage: bench_console_store DATABASE [benchmark flags]\n";
        return 2;
    }
    if (isPostgresUri(argv[1]))
        store = std::make_unique<PostgresStore>(argv[1]);
    else
        store = std::make_unique<SqliteStore>(argv[1], StoreAccess::ReadOnly);
    const auto all = store->topGroups({0, std::numeric_limits<std::int64_t>::max()}, 100000);
    if (all.empty()) {
        std::cerr << argv[1] << ": no groups\n";
        return 1;
    }
    for (const auto& group : all)
        newest = std::max(newest, group.lastSeen);
    biggestGroup = all.front().signature;
    middleGroup = all[all.size() / 2].signature;
    std::cout << all.size() << " groups; the biggest holds " << all.front().totalCount
              << " reports, the middle one " << all[all.size() / 2].totalCount << "\n";

    for (const int days : {1, 7, 30})
        benchmark::RegisterBenchmark(("top_crashes/" + std::to_string(days) + "d").c_str(),
                                     topCrashesPage)
            ->Arg(days)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("group_page/biggest", groupPage, biggestGroup)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("group_page/middle", groupPage, middleGroup)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("search/product", searchByProduct)->Unit(benchmark::kMillisecond);
    int rest = argc - 1;
    benchmark::Initialize(&rest, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
