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

CallStatus FileUploader::openProxy(bool secure, std::unique_ptr<XmlRpcClient>& proxy) {
    ClientSettings settings;
    settings.endpointUrl = ostrel::text::toUtf8(endpointUrl(server_, secure));
    settings.methodPrefix = kMethodPrefix;
    std::wstring proxyHost;
    int proxyPort = 0;
    if (findHttpProxy(proxyHost, proxyPort)) {
        settings.proxyHost = ostrel::text::toUtf8(proxyHost);
        settings.proxyPort = proxyPort;
    }
    settings.timeoutSeconds = uploadTimeoutSeconds();
    if (const std::optional<std::wstring> bundle = caBundlePath()) {
        settings.caBundle = ostrel::text::toLocal(*bundle);
    }
    return XmlRpcClient::make(settings, proxy);
}

CallResult FileUploader::invoke(const std::wstring& methodName,
                                const std::vector<std::string>& arguments, bool secure) {
    CallResult result;
    std::unique_ptr<XmlRpcClient> proxy;
    result.status = openProxy(secure, proxy);
    if (failed(result.status)) {
        return result;
    }
    const std::string name = ostrel::text::toUtf8(methodName);
    result.status = proxy->lookUp(name);
    if (failed(result.status)) {
        return result;
    }
    result.status = proxy->call(name, arguments, result.value, result.description);
    return result;
}

UploadOutcome FileUploader::upload(const std::string& packagePath,
                                   const TransferProgress& progress) {
    CallResult result;
    try {
        PackFileText text(packagePath);
        std::unique_ptr<XmlRpcClient> proxy;
        result.status = openProxy(true, proxy);
        if (!failed(result.status)) {
            result.status = proxy->call(ostrel::text::toUtf8(kUploadMethod), text, result.value,
                                        result.description, progress);
        }
    } catch (const std::bad_alloc&) {
        throw FileUploaderException(UploadError::OutOfMemory,
                                    L"Not enough memory to send the report package");
    }
    if (result.status == CallStatus::Cancelled) {
        return UploadOutcome::Cancelled;
    }
    if (result.status == CallStatus::Failed) {
        throw FileUploaderException(UploadError::CallFailed,
                                    result.description ? ostrel::text::fromUtf8(*result.description)
                                                       : std::wstring(L"Unknown error"));
    }
    if (failed(result.status)) {
        throw FileUploaderException(UploadError::CallNotSetUp, L"Unknown Error");
    }
    // The number itself carries no meaning; only its type is checked.
    if (!result.value.isInstantiated() || result.value.type() != xmlrpc_c::value::TYPE_INT) {
        throw FileUploaderException(UploadError::InvalidResponse);
    }
    return UploadOutcome::Sent;
}

}  // namespace faultpost
