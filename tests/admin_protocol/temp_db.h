// A temporary folder holding one profile database, named by $OSTREL_PROFILE_DB while it lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Each object points OSTREL_PROFILE_DB at its own path, overwriting any earlier value.
class TempProfileDb {
  public:
    TempProfileDb() {
        char pattern[] = "/tmp/ostrel-profiles-XXXXXX";
        // mkdtemp replaces the six X's in place with a unique suffix and creates the folder.
        folder_ = mkdtemp(pattern);
        path_ = folder_ + "/profiles.db";
        setenv("OSTREL_PROFILE_DB", path_.c_str(), 1);
    }
    ~TempProfileDb() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TempProfileDb(const TempProfileDb&) = delete;
    TempProfileDb& operator=(const TempProfileDb&) = delete;

    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::string path_;
};
