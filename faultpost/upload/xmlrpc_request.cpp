/*
 * Builds the text of one XML-RPC methodCall as an ordered list of pieces and reads it out in
 * chunks. The constructors append the envelope, then each argument, then the tail. Escaped copies
 * and envelope text live in owned_, while unescaped arguments and streamed text are used where
 * they lie. read walks pieces_ with piece_ and offset_ as its cursor, rewind resets that cursor
 * and every streamed source, and text drains the whole body between two rewinds.
 */
#include "faultpost/upload/xmlrpc_request.h"

#include <algorithm>
#include <cstring>

#include "platform/text/xml_escape.h"

namespace faultpost {

namespace {

// An argument holding any of these goes through escapeXml. A raw CR would not survive XML line-end
// handling.
constexpr std::string_view kNeedsEscape = "&<>\r";
constexpr const char* kArgumentHead = "<param><value><string>";
constexpr const char* kArgumentTail = "</string></value></param>\r\n";

}  // namespace

// The empty name fails on the first test. "a.b:c" passes, while "a b" fails on the space.
bool isValidMethodName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == ':' || c == '/';
    });
}

// size_ grows as each piece is appended, so it is the body's full length before any read.
XmlRpcRequest::XmlRpcRequest(std::string_view methodName,
                             const std::vector<std::string>& arguments) {
    appendHead(methodName);
    for (const std::string& argument : arguments) {
        appendArgument(argument);
    }
    appendTail();
}

XmlRpcRequest::XmlRpcRequest(std::string_view methodName, StreamedText& argument) {
    appendHead(methodName);
    append(kArgumentHead);
    // This piece's text stays empty and its length comes from argument.size(), so the streamed
    // text must know its exact size in advance.
    pieces_.push_back({{}, &argument});
    size_ += argument.size();
    append(kArgumentTail);
    appendTail();
}

void XmlRpcRequest::appendHead(std::string_view methodName) {
    append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodCall>\r\n<methodName>" +
           std::string(methodName) + "</methodName>\r\n<params>\r\n");
}

void XmlRpcRequest::appendTail() {
    append("</params>\r\n</methodCall>\r\n");
}

// push_back on a deque never moves the strings already in it, so views taken earlier stay valid.
void XmlRpcRequest::append(std::string text) {
    owned_.push_back(std::move(text));
    appendView(owned_.back());
}

void XmlRpcRequest::appendView(std::string_view text) {
    pieces_.push_back({text});
    size_ += text.size();
}

void XmlRpcRequest::appendArgument(const std::string& argument) {
    append(kArgumentHead);
    // With nothing to escape, the piece is a view into the caller's vector element, so that vector
    // must outlive the request.
    if (argument.find_first_of(kNeedsEscape) == std::string::npos) {
        appendView(argument);
    } else {
        append(ostrel::text::escapeXml(argument, ostrel::text::XmlEscape::ElementText));
    }
    append(kArgumentTail);
}

std::size_t XmlRpcRequest::read(char* out, std::size_t capacity) {
    std::size_t copied = 0;
    // Copies across piece boundaries until the buffer is full or every piece is read. With
    // capacity above 0, it returns 0 only at the end.
    while (copied < capacity && piece_ < pieces_.size()) {
        const Piece& piece = pieces_[piece_];
        if (piece.streamed != nullptr) {
            const std::size_t n = piece.streamed->read(out + copied, capacity - copied);
            copied += n;
            // A streamed piece is left only when its read returns 0, which may take one call
            // beyond its last bytes.
            if (n == 0) {
                ++piece_;
            }
            continue;
        }
        // Suppose capacity - copied is 10, the piece is 25 bytes and offset_ is 20: 5 bytes are
        // copied, then piece_ moves on and offset_ returns to 0.
        const std::size_t n = std::min(capacity - copied, piece.text.size() - offset_);
        std::memcpy(out + copied, piece.text.data() + offset_, n);
        copied += n;
        offset_ += n;
        if (offset_ == piece.text.size()) {
            ++piece_;
            offset_ = 0;
        }
    }
    return copied;
}

// Streamed sources are rewound too, so a second read yields the same bytes from the first one.
void XmlRpcRequest::rewind() {
    piece_ = 0;
    offset_ = 0;
    for (const Piece& piece : pieces_) {
        if (piece.streamed != nullptr) {
            piece.streamed->rewind();
        }
    }
}

// Rewinding first gives the whole body whatever was read before. Rewinding after leaves the next
// read at the start.
std::string XmlRpcRequest::text() {
    rewind();
    std::string body;
    body.reserve(size_);
    char buffer[16 * 1024];
    while (const std::size_t n = read(buffer, sizeof buffer)) {
        body.append(buffer, n);
    }
    rewind();
    return body;
}

}  // namespace faultpost
