// The one owner of an open C stream.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace ostrel::sys {

struct StdioFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open C file, closed when its owner goes. To see a close failure, close it through
// `std::fclose(file.release())`.
using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

inline StdioFile openStdioFile(const std::string& path, const char* mode) {
    return StdioFile(std::fopen(path.c_str(), mode));
}

}  // namespace ostrel::sys
