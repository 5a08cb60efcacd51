/*
 * Connects report uploads to the XML-RPC client. Each call builds a fresh client from the server
 * text, the system proxy, the configured time-out and the CA bundle. invoke sends positional
 * string arguments and returns every failure inside its CallResult. upload streams a PACK file as
 * base64 and turns each failing status into a FileUploaderException code, leaving only Sent and
 * Cancelled as normal outcomes. Method names are given without the "ostrelcommunity." prefix,
 * which the client prepends.
 */
#include "faultpost/upload/file_uploader.h"

#include <new>
#include <optional>

#include "faultpost/upload/endpoint_url.h"
#include "faultpost/upload/find_http_proxy.h"
#include "faultpost/upload/pack_file_text.h"
#include "faultpost/upload/transport_config.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace {

constexpr const char* kMethodPrefix = "ostrelcommunity.";
constexpr const wchar_t* kUploadMethod = L"uploadQualityReport";

}  // namespace

FileUploader::FileUploader(const std::wstring& server) : server_(server) {}

std::unique_ptr<XmlRpcClient> FileUploader::openProxy(bool secure) {
    ClientSettings settings;
    settings.endpointUrl = ostrel::text::toUtf8(endpointUrl(server_, secure));
    settings.methodPrefix = kMethodPrefix;
    std::wstring proxyHost;
    int proxyPort = 0;
    // With no proxy found, proxyHost stays empty, which the client turns into an explicit "no
    // proxy" rather than curl's own environment lookup.
    if (findHttpProxy(proxyHost, proxyPort)) {
        settings.proxyHost = ostrel::text::toUtf8(proxyHost);
        settings.proxyPort = proxyPort;
    }
    // Time-out and CA bundle are read from the configuration each time a client is made.
    settings.timeoutSeconds = uploadTimeoutSeconds();
    if (const std::optional<std::wstring> bundle = caBundlePath()) {
        settings.caBundle = ostrel::text::toUtf8(*bundle);
    }
    return XmlRpcClient::make(settings);
}

CallResult FileUploader::invoke(const std::wstring& methodName,
                                const std::vector<std::string>& arguments, bool secure) {
    const std::unique_ptr<XmlRpcClient> proxy = openProxy(secure);
    if (!proxy) {
        // This setup failure is returned as a status; invoke never raises for it.
        return {CallStatus::SetupFailed, {}, std::nullopt};
    }
    return proxy->call(ostrel::text::toUtf8(methodName), arguments);
}

UploadOutcome FileUploader::upload(const std::string& packagePath,
                                   const TransferProgress& progress) {
    CallResult result;
    // Only allocation failures are caught here; a FileUploaderException from PackFileText,
    // including one rethrown out of the transfer, passes through unchanged.
    try {
        // The file is opened before the client is made, so a missing package is reported as
        // CannotReadPackage even when the client setup would also fail.
        PackFileText text(packagePath);
        const std::unique_ptr<XmlRpcClient> proxy = openProxy(true);
        result = proxy ? proxy->call(ostrel::text::toUtf8(kUploadMethod), text, progress)
                       : CallResult{CallStatus::SetupFailed, {}, std::nullopt};
    } catch (const std::bad_alloc&) {
        throw FileUploaderException(UploadError::OutOfMemory,
                                    L"Not enough memory to send the report package");
    }
    // A cancelled transfer raises nothing, so cancellation is handled before any error mapping.
    if (result.status == CallStatus::Cancelled) {
        return UploadOutcome::Cancelled;
    }
    // Failed carries the client's description, e.g. "HTTP response code is 500, not 200", which
    // becomes the exception's text.
    if (result.status == CallStatus::Failed) {
        throw FileUploaderException(UploadError::CallFailed,
                                    result.description ? ostrel::text::fromUtf8(*result.description)
                                                       : std::wstring(L"Unknown error"));
    }
    // The remaining non-Ok statuses are SetupFailed and UnknownName, and both map to CallNotSetUp.
    if (failed(result.status)) {
        throw FileUploaderException(UploadError::CallNotSetUp, L"Unknown Error");
    }
    // The number itself carries no meaning; only its type is checked.
    if (!result.value.isInstantiated() || result.value.type() != xmlrpc_c::value::TYPE_INT) {
        // A fault-free answer of another type, e.g. a string, is rejected with the fixed
        // InvalidResponse text.
        throw FileUploaderException(UploadError::InvalidResponse);
    }
    return UploadOutcome::Sent;
}

}  // namespace faultpost
