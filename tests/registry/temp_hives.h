#pragma once

#include <filesystem>
#include <string>

// A temporary folder with both hive variables pointing into it, removed afterwards.
class TempHives {
  public:
    TempHives();
    ~TempHives();
    const std::filesystem::path& dir() const { return dir_; }
    std::string machine() const { return (dir_ / "machine.hive").string(); }
    std::string user() const { return (dir_ / "user.hive").string(); }

  private:
    std::filesystem::path dir_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
