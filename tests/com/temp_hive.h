// A fresh machine and user hive in a temporary folder for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ostrel::testing {

class TempHive {
  public:
    TempHive() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-com-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("OSTREL_MACHINE_HIVE", (dir_ + "/machine.hive").c_str(), 1);
        ::setenv("OSTREL_USER_HIVE", (dir_ + "/user.hive").c_str(), 1);
    }
    ~TempHive() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempHive(const TempHive&) = delete;
    TempHive& operator=(const TempHive&) = delete;
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

}  // namespace ostrel::testing
