// Reads "catalog.xml" (written by catalog.h) back: the signature comment, the signed text and its
// elements. The text is written unescaped, so it is parsed by its fixed pieces, not as general XML.
#pragma once

#include <string>
#include <vector>

namespace ostrel::formats {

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

// Raises FormatError (MalformedCatalog) naming what is malformed.
ParsedCatalog parseCatalogFile(const std::string& data);

}  // namespace ostrel::formats
