/*
 * Builds the catalog text by joining the fixed pieces from catalog.h around the caller's values,
 * unescaped. beginFile then finishFile write one file line, and text() appends the closing tag
 * without changing text_.
 */
#include "formats/catalog.h"

namespace ostrel::formats {

using namespace catalog;

Catalog::Catalog(const std::string& unique, const std::string& distributionTag) {
    text_ = kOpening + unique + kLkAttribute + distributionTag;
    text_ += std::string("\" product=\"") + kProduct + "\">\n";
}

void Catalog::beginFile(const std::string& baseName) {
    text_ += kFileOpening + baseName + kHashAttribute;
}

void Catalog::finishFile(const std::string& hexDigest) {
    text_ += hexDigest + kFileClosing + "\n";
}

std::string Catalog::text() const {
    return text_ + kClosing;
}

// Signature comment on the first line, then the catalog and one final LF, as parseCatalogFile
// expects.
std::string catalogFileText(const std::string& base64Signature, const std::string& catalogText) {
    return kSignatureOpening + base64Signature + kSignatureClosing + "\n" + catalogText + "\n";
}

}  // namespace ostrel::formats
