// Reads "catalog.xml" back: the signature comment, the signed text and its elements. The text
// is written unescaped, so it is parsed by its fixed pieces, not as general XML.
#pragma once

#include <string>
#include <vector>

namespace faultpost::packinspect {

struct CatalogFile {
    std::string name;  // the `value` attribute
    std::string hash;  // 40 lower-case hexadecimal digits
};

struct ParsedCatalog {
    std::string signature;   // raw signature bytes
    std::string signedText;  // every byte the signature covers
    std::string unique;
    std::string lk;
    std::string product;
    std::vector<CatalogFile> files;
};

// Raises InspectError naming what is malformed.
ParsedCatalog parseCatalogFile(const std::string& data);

// Standard base64 (RFC 4648, "=" padding, no line breaks); raises InspectError.
std::string base64Decode(const std::string& text);

}  // namespace faultpost::packinspect
