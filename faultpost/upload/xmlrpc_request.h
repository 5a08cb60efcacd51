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

class XmlRpcRequest {
  public:
    // `arguments` must outlive the request; `methodName` must be a valid method name.
    XmlRpcRequest(std::string_view methodName, const std::vector<std::string>& arguments);

    std::uint64_t size() const { return size_; }
    // Copies the next bytes of the body into `out`; 0 at the end.
    std::size_t read(char* out, std::size_t capacity);
    void rewind();
    // The whole body at once (for tests and small calls).
    std::string text() const;

  private:
    void append(std::string text);
    void appendView(std::string_view text);
    void appendArgument(const std::string& argument);

    std::deque<std::string> owned_;  // envelope and escaped copies; a deque keeps them in place
    std::vector<std::string_view> pieces_;
    std::uint64_t size_ = 0;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
};

// XML-RPC method names: letters, digits, "_", ".", ":" and "/", not empty.
bool isValidMethodName(std::string_view name);

}  // namespace faultpost
