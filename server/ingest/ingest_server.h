// The upload listener: HTTPS (TLS 1.2 or later) with every limit of libmicrohttpd set, one
// thread per connection so that a slow client holds only its own. Each upload is parsed and
// decoded as it arrives into a staged file; the int 0 is answered only once the PACK file is
// on disk under its address and its record committed. Every other request gets a fault.
#pragma once

#include <functional>
#include <memory>

#include "server/config/server_settings.h"
#include "server/ingest/ingest_counters.h"
#include "server/store/pack_files.h"
#include "server/store/report_store.h"

namespace ostrel::server {

class IngestServer {
  public:
    // Starts listening on settings.listen; throws IngestError. `onStored` runs after each new
    // report is committed (to wake the workers).
    IngestServer(const ServerSettings& settings, ReportStore& store, const PackFiles& files,
                 IngestCounters& counters, std::function<void()> onStored);
    ~IngestServer();
    IngestServer(const IngestServer&) = delete;
    IngestServer& operator=(const IngestServer&) = delete;

    std::uint16_t port() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::server
