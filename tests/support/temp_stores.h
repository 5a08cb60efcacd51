// The stores a test works on, each in a temporary folder named by its environment variable while
// the owner lives: the machine and user hives, and the profile database.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace ostrel::test {

// $OSTREL_MACHINE_HIVE and $OSTREL_USER_HIVE in a fresh folder (the files are made on first write).
class TempHives {
  public:
    TempHives();
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::string machine() const { return dir_.file("machine.hive"); }
    std::string user() const { return dir_.file("user.hive"); }
    std::string file(const std::string& name) const { return dir_.file(name); }

  private:
    TempDir dir_{"ostrel-hives"};
    EnvironmentGuard environment_;
};

// $OSTREL_PROFILE_DB in a fresh folder (the database is made on first use).
class TempProfileDb {
  public:
    TempProfileDb();
    const std::string& path() const { return path_; }
    std::string folder() const { return dir_.path().string(); }

  private:
    TempDir dir_{"ostrel-profiles"};
    std::string path_ = dir_.file("profiles.db");
    EnvironmentGuard environment_;
};

}  // namespace ostrel::test
