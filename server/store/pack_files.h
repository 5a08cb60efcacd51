// The files of the store under the state folder:
//   packs/<first two hex digits>/<sha256>.pack    every PACK file once, by its content address
//   files/<report id>/                            what processing extracted from one report
// Folders 0700, files 0600. An upload is written as a staged file in packs/ and appears under
// its address only complete and on disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/staged_file.h"

namespace ostrel::server {

class PackFiles {
  public:
    // Makes the folders (0700) when absent and, unless told not to, removes uploads abandoned
    // by a killed server. A folder shared by several machines keeps them: a process id names a
    // writer on this machine only, so another machine's upload in progress would look abandoned.
    enum class Sweep { AbandonedUploads, None };
    explicit PackFiles(std::string stateDir, Sweep sweep = Sweep::AbandonedUploads);

    // A new staged upload; throws StoreError when it cannot be made.
    sys::StagedFile stage() const;
    // Keeps `staged` as the PACK file of `sha256` (durably: file, rename, folders). Content
    // already kept under that address stays as it is. Throws StoreError.
    void keep(sys::StagedFile&& staged, const std::string& sha256) const;

    std::string packPath(const std::string& sha256) const;
    std::string reportFilesDir(std::int64_t reportId) const;
    // Removes the PACK file and the extracted files of one report; missing ones are fine.
    void remove(std::int64_t reportId, const std::string& sha256) const;

    const std::string& packsDir() const { return packsDir_; }

  private:
    std::string stateDir_;
    std::string packsDir_;
    std::string filesDir_;
};

// The prefix of staged uploads in packs/.
inline constexpr const char* kStagedUploadPrefix = "upload";

}  // namespace ostrel::server
