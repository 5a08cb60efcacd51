#include "ingest_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <sys/statvfs.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/text/utf.h"
#include "server/config/server_log.h"
#include "server/ingest/http_listener.h"
#include "server/ingest/pack_writer.h"
#include "server/ingest/upload_request_parser.h"
#include "server/ingest/xmlrpc_answer.h"

namespace ostrel::server {
namespace {

// The XML around the base64 text, with room for white space a client may add.
constexpr std::uint64_t kEnvelopeBytes = 64 * 1024;
// A refused body is still read up to this much, so that a client which sends its whole request
// before it reads (most do) gets the fault instead of a broken connection; beyond it the fault
// goes out at once and the connection is closed.
constexpr std::uint64_t kDrainBytes = 16 * 1024 * 1024;
// Threads per connection need little stack: the parser keeps its state on the heap.
constexpr std::size_t kThreadStackBytes = 256 * 1024;
std::optional<std::uint64_t> contentLength(MHD_Connection* connection) {
    const char* value =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!value)
        return std::nullopt;
    std::uint64_t length = 0;
    const std::string_view text(value);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return length;
}

}  // namespace

struct IngestServer::Impl {
    Impl(const ServerSettings& s, ReportStore& st, const PackFiles& f, IngestCounters& c,
         std::function<void()> stored)
        : settings(s), store(st), files(f), counters(c), onStored(std::move(stored)),
          bodyLimit((s.maxUploadBytes() + 2) / 3 * 4 + kEnvelopeBytes) {}

    const ServerSettings settings;
    ReportStore& store;
    const PackFiles& files;
    IngestCounters& counters;
    std::function<void()> onStored;
    const std::uint64_t bodyLimit;
    std::string certificate;
    std::string key;
    std::unique_ptr<HttpListener> listener;

    std::optional<Refusal> refuseAtStart(MHD_Connection* connection, const char* url,
                                         const char* method) const;
    bool enoughSpace(std::uint64_t incoming) const;
};

namespace {

// One request on one connection, from its headers to the end of its body.
struct Upload {
    Upload(IngestServer::Impl& s, std::string from) : server(s), sender(std::move(from)) {}
    ~Upload() { releaseSlot(); }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    // False when max_uploads are already in progress; counted and checked in one step, so
    // two uploads starting together cannot both pass the last free slot.
    bool takeSlot() {
        if (++server.counters.active > static_cast<int>(server.settings.maxUploads)) {
            --server.counters.active;
            return false;
        }
        slot = true;
        return true;
    }
    void releaseSlot() {
        if (slot)
            --server.counters.active;
        slot = false;
    }
    void refuse(Refusal why) {
        if (refusal)
            return;
        refusal = why;
        refusedAt = bodyBytes;
        // Dropping the writer removes the staged file at once.
        parser.reset();
        writer.reset();
        releaseSlot();
    }

    IngestServer::Impl& server;
    std::string sender;
    std::optional<Refusal> refusal;
    std::unique_ptr<PackWriter> writer;
    std::unique_ptr<UploadRequestParser> parser;
    std::uint64_t bodyBytes = 0;
    std::uint64_t refusedAt = 0;  // bodyBytes when the refusal came
    bool slot = false;
};

MHD_Result answer(MHD_Connection* connection, const std::string& body) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/xml");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result answerRefusal(MHD_Connection* connection, Upload& upload) {
    const Refusal why = *upload.refusal;
    upload.server.counters.countRefusal(why);
    logLine(LogLevel::Warning, "upload refused (" + std::string(refusalName(why)) + ") from " +
                                   upload.sender + " after " + std::to_string(upload.bodyBytes) +
                                   " bytes");
    return answer(connection, xmlrpcFault(refusalFaultCode(why),
                                          refusalText(why, upload.server.settings.maxUploadMb)));
}

MHD_Result completeUpload(MHD_Connection* connection, Upload& upload) {
    auto& server = upload.server;
    try {
        upload.parser->finish();
        const KeptPack kept = upload.writer->finish();
        NewUpload record{kept.sha256, kept.size, upload.sender, std::time(nullptr)};
        const UploadRecord stored = server.store.recordUpload(record);
        ++server.counters.accepted;
        server.counters.bytes += kept.size;
        const bool duplicate = stored.arrival == Arrival::Duplicate;
        if (duplicate)
            ++server.counters.duplicates;
        logLine(LogLevel::Information,
                "upload accepted: report " + std::to_string(stored.reportId) + " from " +
                    upload.sender + ", " + std::to_string(kept.size) + " bytes, sha256 " +
                    kept.sha256 + (duplicate ? ", arrival " + std::to_string(stored.arrivals) : ""));
        upload.releaseSlot();
        if (!duplicate && server.onStored)
            server.onStored();
        return answer(connection, xmlrpcInt(0));
    } catch (const UploadRefused& refused) {
        upload.refuse(refused.refusal);
    } catch (const StoreError& error) {
        // The database cannot be reached: the sender is told to come back. The PACK file stays
        // under its content address, where the resend finds it and is recorded.
        logLine(LogLevel::Error, std::string("upload not recorded: ") + error.what());
        upload.refuse(error.code() == StoreErrorCode::Unavailable ? Refusal::Busy
                                                                   : Refusal::StoreFailed);
    } catch (const std::exception& error) {
        logLine(LogLevel::Error, std::string("upload not stored: ") + error.what());
        upload.refuse(Refusal::StoreFailed);
    }
    return answerRefusal(connection, upload);
}

void receive(Upload& upload, const char* data, std::size_t size) {
    upload.bodyBytes += size;
    if (upload.refusal)
        return;  // the rest of a refused body is read and dropped, then the fault is sent
    if (upload.bodyBytes > upload.server.bodyLimit)
        return upload.refuse(Refusal::TooLarge);
    try {
        upload.parser->feed(std::string_view(data, size));
    } catch (const UploadRefused& refused) {
        upload.refuse(refused.refusal);
    }
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* data, size_t* size, void** request) {
    auto& server = *static_cast<IngestServer::Impl*>(cls);
    auto* upload = static_cast<Upload*>(*request);
    if (!upload) {
        try {
            upload = new Upload(server, clientAddress(connection));
        } catch (...) {
            return MHD_NO;
        }
        *request = upload;
        auto why = server.refuseAtStart(connection, url, method);
        if (!why && !upload->takeSlot())
            why = Refusal::Busy;
        if (why) {
            upload->refuse(*why);
            // A body too large to read for nothing is not read: the fault goes out now and
            // libmicrohttpd closes the connection. A smaller one is read and dropped first.
            const auto length = contentLength(connection);
            if (!length || *length > kDrainBytes)
                return answerRefusal(connection, *upload);
            return MHD_YES;
        }
        try {
            upload->writer = std::make_unique<PackWriter>(server.files, server.settings.maxUploadBytes());
            PackWriter* writer = upload->writer.get();
            upload->parser = std::make_unique<UploadRequestParser>(
                [writer](const std::uint8_t* bytes, std::size_t length) { writer->write(bytes, length); });
        } catch (...) {
            upload->refuse(Refusal::StoreFailed);
        }
        return MHD_YES;
    }
    if (*size > 0) {
        receive(*upload, data, *size);
        *size = 0;
        // A refused body is read for nothing only so far; then the connection is closed.
        return upload->refusal && upload->bodyBytes - upload->refusedAt > kDrainBytes ? MHD_NO
                                                                                       : MHD_YES;
    }
    if (upload->refusal)
        return answerRefusal(connection, *upload);
    return completeUpload(connection, *upload);
}

void onCompleted(void*, MHD_Connection*, void** request, MHD_RequestTerminationCode code) {
    auto* upload = static_cast<Upload*>(*request);
    if (upload && code != MHD_REQUEST_TERMINATED_COMPLETED_OK && !upload->refusal &&
        upload->writer)
        logLine(LogLevel::Warning, "upload from " + upload->sender + " broken off after " +
                                       std::to_string(upload->bodyBytes) + " bytes; nothing kept");
    delete upload;
    *request = nullptr;
}

}  // namespace

std::optional<Refusal> IngestServer::Impl::refuseAtStart(MHD_Connection* connection,
                                                         const char* url, const char* method) const {
    const char* type = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "type");
    if (std::string_view(method) != MHD_HTTP_METHOD_POST || url != kUploadPath || !type ||
        type != kUploadQueryType)
        return Refusal::UnknownPath;
    const auto length = contentLength(connection);
    if (length && *length > bodyLimit)
        return Refusal::TooLarge;
    if (!enoughSpace(length.value_or(0) / 4 * 3))
        return Refusal::NoSpace;
    return std::nullopt;
}

bool IngestServer::Impl::enoughSpace(std::uint64_t incoming) const {
    struct statvfs info {};
    if (::statvfs(files.packsDir().c_str(), &info) != 0)
        return true;  // unknown: the writes themselves will tell
    const std::uint64_t available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return available >= settings.minFreeMb * 1024 * 1024 + incoming;
}

IngestServer::IngestServer(const ServerSettings& settings, ReportStore& store,
                           const PackFiles& files, IngestCounters& counters,
                           std::function<void()> onStored)
    : impl_(std::make_unique<Impl>(settings, store, files, counters, std::move(onStored))) {
    impl_->certificate = readListenerFile("tls_certificate", settings.tlsCertificate);
    impl_->key = readListenerFile("tls_key", settings.tlsKey);
    const auto number = [](auto value) { return static_cast<intptr_t>(value); };
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, impl_->certificate.data()},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, impl_->key.data()},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
        {MHD_OPTION_CONNECTION_LIMIT, number(settings.maxConnections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, number(settings.maxConnectionsPerAddress), nullptr},
        // Idle time: a client that sends nothing for this long (in the handshake, the headers
        // or the body) is dropped, however slowly it started.
        {MHD_OPTION_CONNECTION_TIMEOUT, number(settings.idleTimeoutSeconds), nullptr},
        // The request line and headers must fit in this, so it bounds them too.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, number(kConnectionMemoryBytes), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_INCREMENT, number(4096), nullptr},
        {MHD_OPTION_THREAD_STACK_SIZE, number(kThreadStackBytes), nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, number(settings.maxConnections), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), nullptr},
    };
    impl_->listener = std::make_unique<HttpListener>(
        "listen", settings.listen,
        MHD_USE_TLS | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL,
        nullptr, reinterpret_cast<void*>(&onRequest), impl_.get(), std::move(options));
}

IngestServer::~IngestServer() = default;

std::uint16_t IngestServer::port() const { return impl_->listener->port(); }

}  // namespace ostrel::server
