/*
 * Parses "catalog.xml" line by line against the fixed pieces from catalog.h. parseCatalogFile
 * base64-decodes the signature from the first line and keeps the rest, without its final LF, as
 * signedText. It then gives that text's first line to parseHead and each later full line to
 * parseFileLine. The last segment must be exactly the closing tag, and each rejection throws
 * FormatError (MalformedCatalog) through malformed.
 */
#include "formats/catalog_parser.h"

#include "formats/base64.h"
#include "formats/catalog.h"
#include "formats/format_error.h"

namespace ostrel::formats {

namespace {

using namespace catalog;

[[noreturn]] void malformed(const std::string& what) {
    throw FormatError(FormatErrorCode::MalformedCatalog, "malformed catalog: " + what);
}

// The empty string counts as hex; the only caller passes exactly 40 characters.
bool isLowerHex(const std::string& s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void parseHead(const std::string& line, ParsedCatalog& catalog) {
    const std::string prefix = kOpening;
    const std::string suffix = std::string("\" product=\"") + kProduct + "\">";
    // A short line could match both prefix and suffix with them overlapping. This check keeps the
    // unsigned subtraction below from wrapping.
    if (!std::string_view(line).starts_with(prefix) || !std::string_view(line).ends_with(suffix) ||
        line.size() < prefix.size() + suffix.size()) {
        malformed("bad opening line");
    }
    const std::string middle =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    const std::string lkAttribute = kLkAttribute;
    // Splits at the last match: middle `a" lk="b" lk="c` gives unique `a" lk="b` and lk `c`.
    const auto lk = middle.rfind(lkAttribute);
    if (lk == std::string::npos)
        malformed("no lk attribute");
    catalog.unique = middle.substr(0, lk);
    catalog.lk = middle.substr(lk + lkAttribute.size());
    catalog.product = kProduct;
}

CatalogFile parseFileLine(const std::string& line) {
    const std::string prefix = kFileOpening;
    const std::string hashPart = kHashAttribute;
    const std::string end = kFileClosing;
    // The fixed-size end of a file line: `" hash="` (8), 40 digits and `"/>` (3), so 51
    // characters.
    const std::size_t tail = hashPart.size() + 40 + end.size();
    if (!std::string_view(line).starts_with(prefix) || !std::string_view(line).ends_with(end) ||
        line.size() < prefix.size() + tail ||
        line.compare(line.size() - tail, hashPart.size(), hashPart) != 0) {
        malformed("bad file element: " + line);
    }
    CatalogFile file;
    // Whatever lies between the opening and the hash part becomes the name, empty included.
    file.name = line.substr(prefix.size(), line.size() - prefix.size() - tail);
    file.hash = line.substr(line.size() - 40 - end.size(), 40);
    if (!isLowerHex(file.hash))
        malformed("bad hash in: " + line);
    return file;
}

}  // namespace

ParsedCatalog parseCatalogFile(const std::string& data) {
    ParsedCatalog catalog;
    const std::string opening = kSignatureOpening;
    const std::string closing = kSignatureClosing;
    // The shortest first line, "<!--S:" plus "-->", is 9 characters. A break before that would
    // make the markers overlap.
    const std::size_t comment = opening.size() + closing.size();
    const auto firstBreak = data.find('\n');
    if (!std::string_view(data).starts_with(opening) || firstBreak == std::string::npos ||
        firstBreak < comment ||
        data.compare(firstBreak - closing.size(), closing.size(), closing) != 0) {
        malformed("no signature comment");
    }
    try {
        // An empty signature passes here, because base64Decode accepts "".
        catalog.signature = base64Decode(data.substr(opening.size(), firstBreak - comment));
    } catch (const FormatError&) {
        malformed("bad base64 signature");
    }
    if (data.back() != '\n')
        malformed("no final line break");
    // Minus 2 covers the first break and the final LF, which is already checked to be there.
    catalog.signedText = data.substr(firstBreak + 1, data.size() - firstBreak - 2);

    const std::string& text = catalog.signedText;
    std::size_t at = 0;
    bool first = true;
    while (true) {
        const auto eol = text.find('\n', at);
        if (eol == std::string::npos) {
            // The last segment has no LF after it. It must be the closing tag and must follow the
            // head line, while zero file lines are allowed.
            if (first || text.substr(at) != kClosing)
                malformed("no closing tag");
            break;
        }
        const std::string line = text.substr(at, eol - at);
        if (first) {
            parseHead(line, catalog);
            first = false;
        } else {
            catalog.files.push_back(parseFileLine(line));
        }
        at = eol + 1;
    }
    return catalog;
}

}  // namespace ostrel::formats
