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

CallStatus FileUploader::invoke(const std::wstring& methodName,
                                const std::vector<std::string>& arguments, xmlrpc_c::value& result,
                                bool secure) {
    std::unique_ptr<XmlRpcClient> proxy;
    CallStatus status = openProxy(secure, proxy);
    if (failed(status)) {
        return status;
    }
    const std::string name = ostrel::text::toUtf8(methodName);
    status = proxy->lookUp(name);
    if (failed(status)) {
        return status;
    }
    result = xmlrpc_c::value();
    std::optional<std::string> description;
    status = proxy->call(name, arguments, result, description);
    if (status == kCallFailed) {
        throw FileUploaderException(description ? ostrel::text::fromUtf8(*description)
                                                : std::wstring(L"Unknown error"));
    }
    return status;
}

void FileUploader::upload(const std::string& packagePath) {
    xmlrpc_c::value result;
    CallStatus status = kCallOk;
    try {
        std::vector<std::string> arguments;
        arguments.push_back(packFileBase64(packagePath));
        status = invoke(kUploadMethod, arguments, result, true);
    } catch (const std::bad_alloc&) {
        throw FileUploaderException(L"Not enough memory to send the report package");
    }
    if (failed(status)) {
        throw FileUploaderException(L"Unknown Error");
    }
    // The number itself carries no meaning; only its type is checked.
    if (!result.isInstantiated() || result.type() != xmlrpc_c::value::TYPE_INT) {
        throw FileUploaderException(4);
    }
}

}  // namespace faultpost
