// /metrics in the Prometheus text format, on its own plain-HTTP listener that takes loopback
// addresses only (a scraper on the same machine, or a proxy there): the figures say how busy
// the server is and from where reports come, which is nobody else's business.
#pragma once

#include <memory>
#include <string>

#include "server/config/server_settings.h"
#include "server/ingest/http_listener.h"
#include "server/ingest/ingest_counters.h"
#include "server/store/report_store.h"
#include "server/workers/worker_pool.h"

namespace ostrel::server {

// The page: uploads accepted and refused by reason, bytes, queue length, outcomes, processing
// time.
std::string metricsPage(const IngestCounters& ingest, const WorkerCounters& workers,
                        const QueueCounts& queue);

class MetricsServer {
  public:
    // Throws IngestError when settings.metricsListen is not a loopback address or cannot be
    // bound.
    MetricsServer(const ServerSettings& settings, ReportStore& store, const IngestCounters& ingest,
                  const WorkerCounters& workers);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    std::uint16_t port() const { return listener_->port(); }

    struct Sources {
        ReportStore& store;
        const IngestCounters& ingest;
        const WorkerCounters& workers;
    };

  private:
    Sources sources_;
    std::unique_ptr<HttpListener> listener_;
};

}  // namespace ostrel::server
