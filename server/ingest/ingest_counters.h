// What the upload listener counts, read by the metrics page.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "server/ingest/upload_refusal.h"

namespace ostrel::server {

struct IngestCounters {
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::uint64_t> duplicates{0};  // accepted, but content already stored
    std::atomic<std::uint64_t> bytes{0};       // decoded PACK bytes of accepted uploads
    std::atomic<int> active{0};                // uploads in progress
    std::array<std::atomic<std::uint64_t>, std::size(kAllRefusals)> refused{};

    void countRefusal(Refusal refusal) { ++refused[static_cast<std::size_t>(refusal)]; }
};

}  // namespace ostrel::server
