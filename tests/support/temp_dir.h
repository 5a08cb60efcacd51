// A fresh folder for one test (or one test program), removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "platform/system/scratch_folder.h"

namespace ostrel::test {

class TempDir {
  public:
    // Made under $TMPDIR (else /tmp) as PREFIX-XXXXXX, mode 0700; throws when it cannot be made,
    // so no test ever works in (or removes) a folder it does not own.
    explicit TempDir(const std::string& prefix = "ostrel-test")
        : folder_(prefix), path_(folder_.path()) {}

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    sys::ScratchFolder folder_;
    std::filesystem::path path_;
};

}  // namespace ostrel::test
