// A processing result crosses a pipe from a child that read a hostile report: any bytes must
// end in a result or a ProcessError, never in a large allocation or a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/process/process_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        ostrel::server::parseResult(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ostrel::server::ProcessError&) {
    }
    return 0;
}
