/*
 * Parses a signed catalog. Its first line is a comment holding a base64 signature. Every byte
 * after that line, up to but not including the final line break, is kept as the signed text. The
 * signed text must be an exact opening line carrying the unique and lk attributes, then one file
 * element per line, each with a 40-character lowercase hex hash. It must end with a closing tag
 * that has no line break after it. Any departure throws InspectError with a "malformed catalog"
 * message. The signature is checked character by character before OpenSSL decodes it.
 */
#include "tools/packinspect/catalog_parser.h"

#include <openssl/evp.h>

#include <cctype>

#include "tools/packinspect/inspect_error.h"

namespace faultpost::packinspect {

namespace {

// Never returns, so callers need no return after it.
[[noreturn]] void malformed(const std::string& what) {
    throw InspectError("malformed catalog: " + what);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isLowerHex(const std::string& s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void parseHead(const std::string& line, ParsedCatalog& catalog) {
    const std::string prefix = "<?xml version=\"1.0\"?><catalog unique=\"";
    const std::string suffix = "\" product=\"OSTREL\">";
    // The length check keeps prefix and suffix from overlapping on a short line.
    if (!startsWith(line, prefix) || !endsWith(line, suffix) ||
        line.size() < prefix.size() + suffix.size()) {
        malformed("bad opening line");
    }
    const std::string middle =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    // The last occurrence is taken, so a unique value containing the separator stays whole: for
    // middle abc" lk="xyz, unique is abc and lk is xyz.
    const auto lk = middle.rfind("\" lk=\"");
    if (lk == std::string::npos)
        malformed("no lk attribute");
    catalog.unique = middle.substr(0, lk);
    // 6 is the length of the separator " lk=".
    catalog.lk = middle.substr(lk + 6);
    catalog.product = "OSTREL";
}

CatalogFile parseFileLine(const std::string& line) {
    const std::string prefix = "<file value=\"";
    const std::string hashPart = "\" hash=\"";
    const std::string end = "\"/>";
    // 8 characters of hash part, 40 of hash and 3 of end give a tail of 51.
    const std::size_t tail = hashPart.size() + 40 + end.size();
    if (!startsWith(line, prefix) || !endsWith(line, end) || line.size() < prefix.size() + tail ||
        line.compare(line.size() - tail, hashPart.size(), hashPart) != 0) {
        malformed("bad file element: " + line);
    }
    CatalogFile file;
    // The name is taken as written, without unescaping.
    file.name = line.substr(prefix.size(), line.size() - prefix.size() - tail);
    file.hash = line.substr(line.size() - 40 - end.size(), 40);
    if (!isLowerHex(file.hash))
        malformed("bad hash in: " + line);
    return file;
}

}  // namespace

std::string base64Decode(const std::string& text) {
    if (text.size() % 4 != 0)
        throw InspectError("malformed catalog: bad base64 signature");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '=' is allowed only in the last two places, and in the second-last only when followed by
        // another '='; "Q=Q=" is refused at its first '='.
        const bool padding =
            c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || padding)) {
            throw InspectError("malformed catalog: bad base64 signature");
        }
    }
    // Room for 3 bytes per 4 characters.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        throw InspectError("malformed catalog: bad base64 signature");
    // EVP_DecodeBlock counts the zero bytes it makes for padding, so they are cut off: 4
    // characters with two '=' give n = 3, and resizing leaves 1 byte.
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

ParsedCatalog parseCatalogFile(const std::string& data) {
    ParsedCatalog catalog;
    const auto firstBreak = data.find('\n');
    // firstBreak >= 9 leaves room for the 6-character opener and the 3-character "-->", which the
    // compare requires just before the break.
    if (!startsWith(data, "<!--S:") || firstBreak == std::string::npos || firstBreak < 9 ||
        data.compare(firstBreak - 3, 3, "-->") != 0) {
        malformed("no signature comment");
    }
    // The text between "<!--S:" and "-->".
    catalog.signature = base64Decode(data.substr(6, firstBreak - 9));
    // data cannot be empty here, since it passed the opening check.
    if (data.back() != '\n')
        malformed("no final line break");
    // Drops the signature line and the final line break.
    catalog.signedText = data.substr(firstBreak + 1, data.size() - firstBreak - 2);

    const std::string& text = catalog.signedText;
    std::size_t at = 0;
    bool first = true;
    while (true) {
        const auto eol = text.find('\n', at);
        if (eol == std::string::npos) {
            // The last piece, the one without a line break, must be the closing tag and must not
            // be the opening line; blank lines in between fail as file elements.
            if (first || text.substr(at) != "</catalog>")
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

}  // namespace faultpost::packinspect
