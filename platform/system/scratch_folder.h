// A private folder for work in progress (unpacked files, a test's files), removed with
// everything in it when its owner goes.
#pragma once

#include <string>

#include "platform/system/error.h"

namespace ostrel::sys {

enum class ScratchFolderErrorCode { CannotCreate };
using ScratchFolderError = CodedError<ScratchFolderErrorCode>;

class ScratchFolder {
  public:
    // Made under $TMPDIR (else /tmp) as PREFIX-XXXXXX, mode 0700, so that only this user can
    // enter it; raises ScratchFolderError ("cannot create a scratch folder in ...") otherwise,
    // so no caller ever works in (or removes) a folder it does not own.
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace ostrel::sys
