/*
 * Carries out XML-RPC calls over libcurl. make() turns ClientSettings into a configured easy
 * handle and refuses the client when any option fails. call() checks the method name and builds
 * the request. perform() streams the body through BodyReader, collects the answer in ResponseSink
 * and reports progress and stalls through StallWatch; these are stack objects that curl may use
 * only during curl_easy_perform. The CallResult status separates cancellation, transport or HTTP
 * failures and decoded XML-RPC faults, while an exception raised while the body is made is carried
 * past curl and raised again.
 */
#include "faultpost/upload/xmlrpc_client.h"

#include <curl/curl.h>
#include <xmlrpc-c/base.h>
#include <xmlrpc-c/xml.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

#include "faultpost/upload/xmlrpc_request.h"
#include "ostrel/build_settings.h"

namespace faultpost {

namespace {

// Frees the whole header list together with its owner, so every early return in perform releases
// it.
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// curl_global_init must run before the first handle and not concurrently, so it runs once per
// process; its result is ignored here.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collects the answer, refusing more than the XML-RPC parser would accept anyway.
struct ResponseSink {
    std::string text;
    // Defaults to the library's XML size limit, so an oversized answer is stopped while it arrives
    // instead of after it has been buffered in full.
    std::size_t limit = xmlrpc_limit_get(XMLRPC_XML_SIZE_LIMIT_ID);
    bool tooLarge = false;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
        auto* sink = static_cast<ResponseSink*>(user);
        const std::size_t n = size * count;
        // Returning fewer bytes than offered makes curl abort the transfer; tooLarge tells perform
        // which message to give.
        if (sink->text.size() + n > sink->limit) {
            sink->tooLarge = true;
            return 0;
        }
        sink->text.append(data, n);
        return n;
    }
};

// The request as curl reads it. Nothing may be thrown through curl's C frames: a failure while
// the body is made is kept and raised again once curl_easy_perform has returned.
struct BodyReader {
    XmlRpcRequest& request;
    std::exception_ptr failure;

    static std::size_t read(char* out, std::size_t size, std::size_t count, void* user) {
        auto* reader = static_cast<BodyReader*>(user);
        try {
            // The request fills at most size*count bytes; returning 0 tells curl the body is
            // complete.
            return reader->request.read(out, size * count);
        } catch (...) {
            reader->failure = std::current_exception();
            // The abort code stops curl, and perform raises the stored exception again once curl
            // has returned.
            return CURL_READFUNC_ABORT;
        }
    }

    static int seek(void* user, curl_off_t offset, int origin) {
        // Only a seek back to the start is supported, which is what curl asks for when it must
        // send the body again.
        if (offset != 0 || origin != SEEK_SET) {
            return CURL_SEEKFUNC_CANTSEEK;
        }
        auto* reader = static_cast<BodyReader*>(user);
        try {
            reader->request.rewind();
        } catch (...) {
            reader->failure = std::current_exception();
            return CURL_SEEKFUNC_FAIL;
        }
        return CURL_SEEKFUNC_OK;
    }
};

// Ends the transfer once no byte has moved, either way, for the time-out: a large report may take
// long to send, but a stalled connection or a server that never answers must not hold the user.
// It also tells the caller's progress of the bytes sent, and stops the transfer when it asks.
struct StallWatch {
    using Clock = std::chrono::steady_clock;
    std::chrono::seconds limit;
    const TransferProgress& progress;
    std::uint64_t total;
    // -1 can never equal a byte count, so the first callback always starts the clock.
    curl_off_t moved = -1;
    Clock::time_point since = Clock::now();
    bool stalled = false;
    bool cancelled = false;

    static int check(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                     curl_off_t uploaded) {
        auto* watch = static_cast<StallWatch*>(user);
        // The caller sees uploaded bytes against the whole body size, e.g. 1048576 of 20971520; a
        // non-zero return aborts the transfer.
        if (watch->progress && watch->progress(static_cast<std::uint64_t>(uploaded),
                                               watch->total) == TransferControl::Cancel) {
            watch->cancelled = true;
            return 1;
        }
        const auto now = Clock::now();
        // Any movement in either direction restarts the clock. Only an unchanged count for the
        // whole limit, e.g. 120 seconds, ends the call.
        if (downloaded + uploaded != watch->moved) {
            watch->moved = downloaded + uploaded;
            watch->since = now;
        } else if (now - watch->since >= watch->limit) {
            watch->stalled = true;
            return 1;
        }
        return 0;
    }
};

// Chains curl_easy_setopt calls and skips every option after the first failure, so callers check
// ok() only once.
class Setup {
  public:
    explicit Setup(CURL* handle) : handle_(handle) {}
    template <typename T>
    Setup& set(CURLoption option, T value) {
        if (ok_ && curl_easy_setopt(handle_, option, value) != CURLE_OK) {
            ok_ = false;
        }
        return *this;
    }
    bool ok() const { return ok_; }

  private:
    CURL* handle_;
    bool ok_ = true;
};

HeaderList requestHeaders() {
    // Each append returns null on failure. A failed second append leaves the first list alive, so
    // it is freed here.
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: text/xml");
    // No "Expect: 100-continue" round trip before a large body.
    curl_slist* more = list == nullptr ? nullptr : curl_slist_append(list, "Expect:");
    if (more == nullptr) {
        curl_slist_free_all(list);
        return nullptr;
    }
    return HeaderList(more);
}

}  // namespace

XmlRpcClient::XmlRpcClient(CurlHandle handle, std::string methodPrefix, int timeoutSeconds)
    : handle_(std::move(handle)),
      methodPrefix_(std::move(methodPrefix)),
      timeoutSeconds_(timeoutSeconds) {}

std::unique_ptr<XmlRpcClient> XmlRpcClient::make(const ClientSettings& settings) {
    initialiseCurlOnce();
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        return nullptr;
    }
    static const std::string userAgent = std::string("faultpost/") + ostrel::build::kVersion;
    // curl_easy_setopt reads numeric options as long, hence the conversion before they are passed.
    const long timeout = settings.timeoutSeconds;
    Setup setup(handle.get());
    // The connect time-out covers only establishing the connection; the rest of the call is
    // bounded by StallWatch, so a slow upload that still moves is never cut off.
    setup.set(CURLOPT_URL, settings.endpointUrl.c_str())
        .set(CURLOPT_PROTOCOLS_STR, "https,http")
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_USERAGENT, userAgent.c_str())
        // The server's certificate is always checked, chain and host name.
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        // An empty proxy tells curl to use none, whatever the environment says.
        .set(CURLOPT_PROXY, settings.proxyHost.c_str())
        .set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP))
        // The chosen proxy is used for every server: no bypass list (no_proxy) is consulted.
        .set(CURLOPT_NOPROXY, "")
        .set(CURLOPT_CONNECTTIMEOUT, timeout);
    // A system CA folder is set only when the settings name one; otherwise curl's built-in default
    // applies.
    if (!settings.systemCaFolder.empty()) {
        setup.set(CURLOPT_CAPATH, settings.systemCaFolder.c_str());
    }
    if (!settings.caBundle.empty()) {
        // The bundle replaces the system's store as a whole: without clearing the CA folder as
        // well, every CA of the system would still be trusted beside it.
        setup.set(CURLOPT_CAINFO, settings.caBundle.c_str())
            .set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // A port is set only together with a proxy and only when positive; a port of 0 leaves the
    // proxy port to curl.
    if (!settings.proxyHost.empty() && settings.proxyPort > 0) {
        setup.set(CURLOPT_PROXYPORT, static_cast<long>(settings.proxyPort));
    }
    // Any failed option refuses the whole client, so no half-configured handle is ever used.
    if (!setup.ok()) {
        return nullptr;
    }
    return std::make_unique<XmlRpcClient>(std::move(handle), settings.methodPrefix,
                                          settings.timeoutSeconds);
}

// The name is checked with the prefix, exactly as it will be sent.
CallStatus XmlRpcClient::lookUp(const std::string& name) const {
    return isValidMethodName(methodPrefix_ + name) ? CallStatus::Ok : CallStatus::UnknownName;
}

CallResult XmlRpcClient::call(const std::string& name, const std::vector<std::string>& arguments) {
    if (failed(lookUp(name))) {
        return {CallStatus::UnknownName, {}, std::nullopt};
    }
    XmlRpcRequest request(methodPrefix_ + name, arguments);
    return perform(request, TransferProgress());
}

CallResult XmlRpcClient::call(const std::string& name, StreamedText& argument,
                              const TransferProgress& progress) {
    if (failed(lookUp(name))) {
        return {CallStatus::UnknownName, {}, std::nullopt};
    }
    XmlRpcRequest request(methodPrefix_ + name, argument);
    return perform(request, progress);
}

CallResult XmlRpcClient::perform(XmlRpcRequest& request, const TransferProgress& progress) {
    // The headers are made per call and owned by this frame, which is why the handle is cleared of
    // them after the transfer.
    const HeaderList headers = requestHeaders();
    if (!headers) {
        return {CallStatus::SetupFailed, {}, std::nullopt};
    }
    ResponseSink response;
    // The progress total is the whole request body, the same length that curl is given as the POST
    // size.
    StallWatch watch{std::chrono::seconds(timeoutSeconds_), progress, request.size()};
    BodyReader body{request, nullptr};
    char errorText[CURL_ERROR_SIZE] = {};
    Setup setup(handle_.get());
    // The body length is announced up front, so the reader must produce exactly request.size()
    // bytes.
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_HTTPHEADER, headers.get())
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()))
        .set(CURLOPT_READFUNCTION, &BodyReader::read)
        .set(CURLOPT_READDATA, &body)
        .set(CURLOPT_SEEKFUNCTION, &BodyReader::seek)
        .set(CURLOPT_SEEKDATA, &body)
        .set(CURLOPT_WRITEFUNCTION, &ResponseSink::write)
        .set(CURLOPT_WRITEDATA, &response)
        .set(CURLOPT_ERRORBUFFER, errorText)
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &StallWatch::check)
        .set(CURLOPT_XFERINFODATA, &watch);
    if (!setup.ok()) {
        return {CallStatus::SetupFailed, {}, std::nullopt};
    }
    const CURLcode code = curl_easy_perform(handle_.get());
    // The buffers above end with this call; the handle must not keep pointing at them.
    curl_easy_setopt(handle_.get(), CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, nullptr);
    // A reader failure outranks every other outcome, even a cancel, so an unreadable package is
    // never reported as merely cancelled.
    if (body.failure) {
        std::rethrow_exception(body.failure);
    }
    // This is checked before the curl code: a cancel makes curl return an abort error that must
    // not be shown as a failure.
    if (watch.cancelled) {
        return {CallStatus::Cancelled, {}, std::nullopt};
    }
    CallResult failure{CallStatus::Failed, {}, std::nullopt};
    std::optional<std::string>& description = failure.description;
    if (code != CURLE_OK) {
        // The stall and size flags explain curl's abort better than its own text; e.g. a 30-second
        // limit gives "Timed out: nothing was sent or received for 30 seconds".
        if (watch.stalled) {
            description = "Timed out: nothing was sent or received for " +
                          std::to_string(timeoutSeconds_) +
                          (timeoutSeconds_ == 1 ? " second" : " seconds");
        } else if (response.tooLarge) {
            description =
                "The server's response is larger than " + std::to_string(response.limit) + " bytes";
        } else {
            // curl's detailed error buffer is preferred, with its generic text for the code as the
            // fallback when the buffer stayed empty.
            description = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        }
        return failure;
    }
    long httpStatus = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &httpStatus);
    // A non-200 answer fails even if it carries an XML-RPC body, e.g. "HTTP response code is 503,
    // not 200".
    if (httpStatus != 200) {
        description = "HTTP response code is " + std::to_string(httpStatus) + ", not 200";
        return failure;
    }
    return decodeResponse(response.text);
}

// Both a parse error and a fault give Failed. A fault with empty text leaves the description
// unset, so the uploader shows "Unknown error".
CallResult decodeResponse(const std::string& body) {
    CallResult result{CallStatus::Failed, {}, std::nullopt};
    xmlrpc_c::rpcOutcome outcome;
    try {
        xmlrpc_c::xml::parseResponse(body, &outcome);
    } catch (const std::exception& error) {
        result.description =
            std::string("The server's response is not valid XML-RPC: ") + error.what();
        return result;
    }
    if (!outcome.succeeded()) {
        const std::string text = outcome.getFault().getDescription();
        if (!text.empty()) {
            result.description = text;
        }
        return result;
    }
    // Only a successful outcome fills value; on failure it stays uninstantiated.
    result.status = CallStatus::Ok;
    result.value = outcome.getResult();
    return result;
}

}  // namespace faultpost
