#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "faultpost/upload/xmlrpc_request.h"
#include "platform/system/stdio_file.h"

namespace faultpost {

// The base64 text of every byte of the file, made slice by slice while it is sent, so that the
// memory it takes does not grow with the file. The file is opened once, by the constructor, and
// its size then fixes the text's size. Raises FileUploaderException when the file cannot be
// opened or read, or ends early: sending nothing must never pass for a successful upload.
class PackFileText : public StreamedText {
  public:
    explicit PackFileText(std::string path);

    std::uint64_t size() const override;
    std::size_t read(char* out, std::size_t capacity) override;
    void rewind() override;

  private:
    void encodeNextSlice();

    std::string path_;
    ostrel::sys::StdioFile file_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t consumed_ = 0;  // file bytes encoded so far
    std::vector<char> raw_;
    std::string encoded_;  // the current slice's text
    std::size_t offset_ = 0;
};

}  // namespace faultpost
