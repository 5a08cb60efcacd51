// Reads the body of the upload call as it arrives (expat, a stream parser):
//   <methodCall><methodName>ostrelcommunity.uploadQualityReport</methodName>
//   <params><param><value><string>BASE64</string></value></param></params></methodCall>
// The base64 text goes decoded to the sink piece by piece; nothing else of size is kept.
// The method name is checked before the first byte reaches the sink. Anything else than this
// one call with one string is refused (UploadRefused), as is a document type declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace ostrel::server {

inline constexpr std::string_view kUploadPath = "/ws.php";
inline constexpr std::string_view kUploadQueryType = "xmlrpc";
inline constexpr std::string_view kUploadMethod = "ostrelcommunity.uploadQualityReport";

class UploadRequestParser {
  public:
    // Receives decoded bytes; may throw UploadRefused, which feed() passes on.
    using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

    explicit UploadRequestParser(Sink sink);
    ~UploadRequestParser();
    UploadRequestParser(const UploadRequestParser&) = delete;
    UploadRequestParser& operator=(const UploadRequestParser&) = delete;

    // Throws UploadRefused as soon as the request cannot be the upload call.
    void feed(std::string_view bytes);
    // The end of the body: throws UploadRefused unless it held exactly the upload call.
    void finish();

    // Opaque: what the parser tracks between pieces of the body.
    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace ostrel::server
