// The text of "catalog.xml". Every piece is 8-bit text written exactly as given: nothing is
// escaped, lines end with a single LF.
#pragma once

#include <string>

namespace ostrel::formats {

// The fixed pieces of the text, shared with the parser (catalog_parser.h).
namespace catalog {
inline constexpr const char* kOpening = "<?xml version=\"1.0\"?><catalog unique=\"";
inline constexpr const char* kLkAttribute = "\" lk=\"";
inline constexpr const char* kProduct = "OSTREL";
inline constexpr const char* kFileOpening = "<file value=\"";
inline constexpr const char* kHashAttribute = "\" hash=\"";
inline constexpr const char* kFileClosing = "\"/>";
inline constexpr const char* kClosing = "</catalog>";
inline constexpr const char* kSignatureOpening = "<!--S:";
inline constexpr const char* kSignatureClosing = "-->";
}  // namespace catalog

// The signed catalog text, built piece by piece.
class Catalog {
  public:
    Catalog(const std::string& unique, const std::string& distributionTag);

    // Starts a file element: `<file value="NAME" hash="`; finishFile completes it.
    void beginFile(const std::string& baseName);
    void finishFile(const std::string& hexDigest);

    // The complete text, closing tag included (no line break after it).
    std::string text() const;

  private:
    std::string text_;
};

// The data of the "catalog.xml" entry: the signature comment, then the catalog text.
std::string catalogFileText(const std::string& base64Signature, const std::string& catalogText);

}  // namespace ostrel::formats
