/*
 * Builds the catalog XML as one growing string. The constructor writes the declaration and the
 * opening element, and each file adds one element. text() appends the closing tag to a copy, so it
 * may be called more than once.
 */
#include "faultpost/report/catalog.h"

namespace faultpost {

Catalog::Catalog(const std::string& unique, const std::string& distributionTag) {
    text_ = "<?xml version=\"1.0\"?>";
    text_ += "<catalog ";
    text_ += "unique=\"" + unique;
    text_ += "\" lk=\"" + distributionTag;
    text_ += "\" ";
    text_ += "product=\"OSTREL\">";
    text_ += '\n';
}

// Leaves the hash attribute open, so finishFile must follow to close it and the element.
void Catalog::beginFile(const std::string& baseName) {
    text_ += "<file value=\"" + baseName + "\"";
    text_ += " hash=\"";
}

void Catalog::finishFile(const std::string& hexDigest) {
    text_ += hexDigest + "\"/>\n";
}

std::string Catalog::text() const {
    return text_ + "</catalog>";
}

std::string catalogFileText(const std::string& base64Signature, const std::string& catalogText) {
    return "<!--S:" + base64Signature + "-->\n" + catalogText + "\n";
}

}  // namespace faultpost
