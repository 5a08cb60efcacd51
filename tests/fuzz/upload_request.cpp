// The body of an upload as the report server reads it while it arrives: any bytes, cut into any
// pieces, end either in the one call's decoded bytes or in a refusal; never a crash, and never
// more decoded bytes than three for every four characters that came in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/ingest/upload_refusal.h"
#include "server/ingest/upload_request_parser.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces, as a slow or a fast network would cut them.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view body = ostrel::fuzz::asText(data + 1, size - 1);
    std::size_t decoded = 0;
    ostrel::server::UploadRequestParser parser(
        [&decoded](const std::uint8_t*, std::size_t length) { decoded += length; });
    try {
        for (std::size_t at = 0; at < body.size(); at += piece)
            parser.feed(body.substr(at, piece));
        parser.finish();
    } catch (const ostrel::server::UploadRefused&) {
    }
    if (decoded > body.size() / 4 * 3)
        std::abort();
    return 0;
}
