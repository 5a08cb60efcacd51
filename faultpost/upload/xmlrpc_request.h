// The body of one XML-RPC methodCall with positional string parameters. It is kept as pieces and
// read out in order, so that a large argument goes onto the wire from where it lies instead of
// being copied into one more request buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace faultpost {

// Text of one string argument that is made while it is sent rather than held whole: its exact
// size is known beforehand, so that the request's Content-Length is. The text must need no XML
// escaping (base64, for one).
class StreamedText {
  public:
    virtual ~StreamedText() = default;
    virtual std::uint64_t size() const = 0;
    // Copies the next bytes into `out`; 0 at the end. May throw: the call then fails with it.
    virtual std::size_t read(char* out, std::size_t capacity) = 0;
    virtual void rewind() = 0;
};

class XmlRpcRequest {
  public:
    // `arguments` must outlive the request; `methodName` must be a valid method name.
    XmlRpcRequest(std::string_view methodName, const std::vector<std::string>& arguments);
    // A call with one string argument made while it is sent; `argument` must outlive the request.
    XmlRpcRequest(std::string_view methodName, StreamedText& argument);

    std::uint64_t size() const { return size_; }
    // Copies the next bytes of the body into `out`; 0 at the end.
    std::size_t read(char* out, std::size_t capacity);
    void rewind();
    // The whole body at once (for tests and small calls); leaves the reading at the start.
    std::string text();

  private:
    // A stretch of the body: text in place, or (when `streamed` is set) text made on reading.
    struct Piece {
        std::string_view text;
        StreamedText* streamed = nullptr;
    };

    void appendHead(std::string_view methodName);
    void appendTail();
    void append(std::string text);
    void appendView(std::string_view text);
    void appendArgument(const std::string& argument);

    std::deque<std::string> owned_;  // envelope and escaped copies; a deque keeps them in place
    std::vector<Piece> pieces_;
    std::uint64_t size_ = 0;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
};

// XML-RPC method names: letters, digits, "_", ".", ":" and "/", not empty.
bool isValidMethodName(std::string_view name);

}  // namespace faultpost
