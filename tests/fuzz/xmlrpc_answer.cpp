// The report server's answer body as the uploader decodes it: any bytes give either a result
// whose every part can be read back, or a failure; never a crash.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <xmlrpc-c/base.hpp>

#include "faultpost/upload/xmlrpc_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads every part of a decoded value back as its C++ type, so a part the decoder accepted but
// cannot convert fails here inside the fuzzer. Arrays and structs recurse into each member. Other
// types are only counted as present.
void readBack(const xmlrpc_c::value& value, int depth) {
    // Nesting deeper than 64 levels is not followed, so hostile nesting cannot exhaust the stack
    // in this walk.
    if (depth > 64)
        return;
    switch (value.type()) {
        case xmlrpc_c::value::TYPE_INT:
            static_cast<void>(static_cast<int>(xmlrpc_c::value_int(value)));
            break;
        case xmlrpc_c::value::TYPE_STRING:
            static_cast<void>(static_cast<std::string>(xmlrpc_c::value_string(value)));
            break;
        case xmlrpc_c::value::TYPE_BYTESTRING:
            static_cast<void>(xmlrpc_c::value_bytestring(value).vectorUcharValue());
            break;
        case xmlrpc_c::value::TYPE_ARRAY:
            for (const auto& item : xmlrpc_c::value_array(value).vectorValueValue())
                readBack(item, depth + 1);
            break;
        case xmlrpc_c::value::TYPE_STRUCT: {
            const std::map<std::string, xmlrpc_c::value> members = xmlrpc_c::value_struct(value);
            for (const auto& [name, member] : members)
                readBack(member, depth + 1);
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Ok must carry an instantiated value that reads back. Failed is the only other status
    // allowed; anything else traps.
    const faultpost::CallResult result =
        faultpost::decodeResponse(std::string(ostrel::fuzz::asText(data, size)));
    if (result.status == faultpost::CallStatus::Ok) {
        if (!result.value.isInstantiated())
            __builtin_trap();
        readBack(result.value, 0);
    } else if (result.status != faultpost::CallStatus::Failed) {
        __builtin_trap();
    }
    return 0;
}
