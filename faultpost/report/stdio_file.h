#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace faultpost {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// An open C file, closed when its owner goes.
using StdioFile = std::unique_ptr<std::FILE, FileCloser>;

inline StdioFile openFile(const std::string& path, const char* mode) {
    return StdioFile(std::fopen(path.c_str(), mode));
}

// The block size files are streamed in: memory does not grow with a dump's size.
inline constexpr std::size_t kBlockSize = 4096;

}  // namespace faultpost
