// The XML-RPC client: one client per call, made for an endpoint with a method-name prefix, a proxy
// and a time-out; calls a named method with positional string arguments and hands back the
// decoded answer with its type. HTTP goes through libcurl; the answer is decoded by xmlrpc-c.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <xmlrpc-c/base.hpp>

#include "faultpost/upload/call_status.h"
#include "faultpost/upload/transport_config.h"

namespace faultpost {

struct ClientSettings {
    std::string endpointUrl;   // UTF-8
    std::string methodPrefix;  // joined in front of every method name
    std::string proxyHost;     // empty: no proxy at all (none is taken from the environment)
    int proxyPort = 0;         // 0: the client's default port for the proxy
    // For the connection, and for any stretch without progress.
    int timeoutSeconds = kDefaultUploadTimeoutSeconds;
    // When set, the only certificates the server's chain may lead to; empty: the system's store.
    std::string caBundle;
    // The folder of hashed CA certificates that stands for the system's store; empty: libcurl's
    // compiled-in one. Only tests name another, to show which trust applies.
    std::string systemCaFolder;
};

// The outcome of one remote call: its status, the answer on success, and on failure the
// client's description when it has one.
struct CallResult {
    CallStatus status = CallStatus::Ok;
    xmlrpc_c::value value;
    std::optional<std::string> description;  // UTF-8
};

class StreamedText;
class XmlRpcRequest;

// Whether a running call goes on; asked on the transfer's thread as bytes of the request go out.
enum class TransferControl { Continue, Cancel };
using TransferProgress = std::function<TransferControl(std::uint64_t sent, std::uint64_t total)>;

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

class XmlRpcClient {
  public:
    XmlRpcClient(CurlHandle handle, std::string methodPrefix, int timeoutSeconds);

    // Makes a client; null when the transport cannot be set up as asked.
    static std::unique_ptr<XmlRpcClient> make(const ClientSettings& settings);

    // Whether the prefixed name is a method name the protocol accepts.
    CallStatus lookUp(const std::string& name) const;

    // Calls the prefixed method. On success the result holds the answer; otherwise its
    // description tells why, when the client knows.
    CallResult call(const std::string& name, const std::vector<std::string>& arguments);
    // The same with one string argument made while it is sent. `progress` (may be empty) hears of
    // the request's bytes sent; when it answers Cancel the call ends with CallStatus::Cancelled. What the
    // argument raises while it is read is raised again here, after the transfer has ended.
    CallResult call(const std::string& name, StreamedText& argument,
                    const TransferProgress& progress);

  private:
    CallResult perform(XmlRpcRequest& request, const TransferProgress& progress);

    CurlHandle handle_;
    std::string methodPrefix_;
    int timeoutSeconds_;
};

// Decodes the body of an answer with HTTP status 200. On success the result holds the answer;
// on a fault or a body that is not XML-RPC the status is Failed and the description tells why,
// when the answer says.
CallResult decodeResponse(const std::string& body);

}  // namespace faultpost
