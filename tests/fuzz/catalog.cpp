// catalog.xml as the report server reads it: any bytes are refused with a reason, or parse into
// pieces that put together give back exactly the text the signature covers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/catalog_parser.h"
#include "formats/format_error.h"
#include "tests/fuzz/fuzz_support.h"

namespace pi = ostrel::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pi::ParsedCatalog catalog;
    try {
        catalog = pi::parseCatalogFile(std::string(ostrel::fuzz::asText(data, size)));
    } catch (const pi::FormatError&) {
        return 0;
    }
    std::string rebuilt = "<?xml version=\"1.0\"?><catalog unique=\"" + catalog.unique +
                          "\" lk=\"" + catalog.lk + "\" product=\"" + catalog.product + "\">\n";
    for (const auto& file : catalog.files)
        rebuilt += "<file value=\"" + file.name + "\" hash=\"" + file.hash + "\"/>\n";
    rebuilt += "</catalog>";
    if (rebuilt != catalog.signedText)
        __builtin_trap();
    return 0;
}
