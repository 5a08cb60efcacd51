// A new file of a report: created 0600 inside the report's folder without following links,
// written once from start to end, its SHA-1 taken from the very bytes written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/file_digest.h"

namespace ostrel::crash {

class HashedFile {
  public:
    // Creates `name` in the folder `dirFd`; fails when anything by that name exists.
    HashedFile(int dirFd, const std::string& name);
    ~HashedFile();
    HashedFile(const HashedFile&) = delete;
    HashedFile& operator=(const HashedFile&) = delete;

    void write(const void* data, std::size_t size);
    void writeZeros(std::uint64_t count);
    // Zeros as well, left as a hole in the file: no disk time, whatever the count.
    void writeHole(std::uint64_t count);
    std::uint64_t size() const { return size_; }
    // Closes the file; 40 lower-case hex digits of the SHA-1 of everything written.
    std::string finish();

  private:
    std::string name_;
    int fd_ = -1;
    std::unique_ptr<formats::FileDigest> digest_;
    std::uint64_t size_ = 0;
    bool endsInHole_ = false;
};

}  // namespace ostrel::crash
