/*
 * Serves the Prometheus page from a libmicrohttpd listener that admits only loopback peers; the
 * constructor also refuses a non-loopback listen host. Each GET /metrics reads the ingest and
 * worker atomics and asks the store for queue counts. All three sources are held by reference in
 * sources_, which the request callback receives as its closure pointer, so they must outlive the
 * server. metricsPage builds the text by itself, so the page can be produced without a listener.
 */
#include "metrics_server.h"

#include <microhttpd.h>
#include <netinet/in.h>

#include <sstream>

#include "platform/text/utf.h"
#include "server/config/server_log.h"

namespace ostrel::server {
namespace {

void family(std::ostringstream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

// MUST_COPY lets the body be a temporary string; the response is released after queueing, which
// holds its own reference.
MHD_Result reply(MHD_Connection* connection, unsigned status, const std::string& body) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            "text/plain; version=0.0.4; charset=utf-8");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, size_t* size, void** request) {
    // The first call carries only the headers; returning YES there without answering lets MHD go
    // on to the body and the final call. cls serves only as a non-null marker.
    if (*request == nullptr) {
        *request = cls;  // marks the headers as seen
        return MHD_YES;
    }
    // A body is discarded piece by piece; the answer is queued on the final call, when size is 0.
    if (*size != 0) {
        *size = 0;  // no page takes a body
        return MHD_YES;
    }
    // Any other method or path, such as GET / or POST /metrics, gets a 404.
    if (std::string_view(method) != MHD_HTTP_METHOD_GET || std::string_view(url) != "/metrics")
        return reply(connection, MHD_HTTP_NOT_FOUND, "only GET /metrics is served here\n");
    auto& sources = *static_cast<MetricsServer::Sources*>(cls);
    // Only counts() reads the store; an exception from it becomes a log line and a 500.
    try {
        return reply(connection, MHD_HTTP_OK,
                     metricsPage(sources.ingest, sources.workers, sources.store.counts()));
    } catch (const std::exception& error) {
        logLine(LogLevel::Error, std::string("metrics: ") + error.what());
        return reply(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "the store cannot be read\n");
    }
}

// Nothing but this machine may ask, whatever address the listener was given.
MHD_Result onlyLoopback(void*, const sockaddr* address, socklen_t) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127 ? MHD_YES : MHD_NO;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) ? MHD_YES : MHD_NO;
    }
    return MHD_NO;
}

}  // namespace

std::string metricsPage(const IngestCounters& ingest, const WorkerCounters& workers,
                        const QueueCounts& queue) {
    std::ostringstream out;
    family(out, "ostrel_uploads_accepted_total", "counter", "Uploads stored and answered with 0.");
    out << "ostrel_uploads_accepted_total " << ingest.accepted.load() << '\n';
    family(out, "ostrel_uploads_duplicate_total", "counter",
           "Accepted uploads whose content was already stored.");
    out << "ostrel_uploads_duplicate_total " << ingest.duplicates.load() << '\n';
    family(out, "ostrel_uploads_refused_total", "counter", "Uploads refused, by reason.");
    // One line per reason in kAllRefusals; the refused array is indexed by enum value.
    for (const Refusal refusal : kAllRefusals)
        out << "ostrel_uploads_refused_total{reason=\"" << refusalName(refusal) << "\"} "
            << ingest.refused[static_cast<std::size_t>(refusal)].load() << '\n';
    family(out, "ostrel_upload_bytes_total", "counter", "PACK bytes of accepted uploads.");
    out << "ostrel_upload_bytes_total " << ingest.bytes.load() << '\n';
    family(out, "ostrel_uploads_in_progress", "gauge", "Uploads being received now.");
    out << "ostrel_uploads_in_progress " << ingest.active.load() << '\n';
    family(out, "ostrel_queue_length", "gauge", "Stored reports waiting to be processed.");
    // The queue and ostrel_reports gauges come from one counts() call on the store; the _total
    // lines come from this process's counters.
    out << "ostrel_queue_length " << queue.queued << '\n';
    family(out, "ostrel_reports_processing", "gauge", "Reports being processed now.");
    out << "ostrel_reports_processing " << queue.processing << '\n';
    family(out, "ostrel_reports", "gauge", "Processed reports in the store, by outcome.");
    out << "ostrel_reports{outcome=\"verified\"} " << queue.verified << '\n'
        << "ostrel_reports{outcome=\"rejected\"} " << queue.rejected << '\n'
        << "ostrel_reports{outcome=\"failed\"} " << queue.failed << '\n';
    family(out, "ostrel_outcomes_total", "counter", "Reports processed by this server, by outcome.");
    out << "ostrel_outcomes_total{outcome=\"verified\"} " << workers.verified.load() << '\n'
        << "ostrel_outcomes_total{outcome=\"rejected\"} " << workers.rejected.load() << '\n'
        << "ostrel_outcomes_total{outcome=\"failed\"} " << workers.failed.load() << '\n';
    family(out, "ostrel_processing_seconds_total", "counter", "Time spent processing reports.");
    // Microseconds become seconds: 2500000 gives 2.5.
    out << "ostrel_processing_seconds_total "
        << static_cast<double>(workers.microseconds.load()) / 1e6 << '\n';
    return out.str();
}

MetricsServer::MetricsServer(const ServerSettings& settings, ReportStore& store,
                             const IngestCounters& ingest, const WorkerCounters& workers)
    : sources_{store, ingest, workers} {
    // Checked before anything is bound, so a wrong host fails at start-up.
    if (!isLoopback(settings.metricsListen->host))
        throw IngestError(IngestErrorCode::Address,
                          text::fromUtf8("metrics_listen: " + settings.metricsListen->host +
                                         " is not a loopback address (the metrics are local only)"));
    // Small bounds: 16 connections, a 10-second idle timeout and 32 KiB of memory per connection.
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_CONNECTION_LIMIT, 16, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, 10, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 32 * 1024, nullptr},
    };
    // One internal polling thread serves every connection; the accept and request callbacks are
    // passed to HttpListener as untyped pointers.
    listener_ = std::make_unique<HttpListener>("metrics_listen", *settings.metricsListen,
                                               MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL,
                                               reinterpret_cast<void*>(&onlyLoopback),
                                               reinterpret_cast<void*>(&onRequest), &sources_,
                                               std::move(options));
}

MetricsServer::~MetricsServer() = default;

}  // namespace ostrel::server
