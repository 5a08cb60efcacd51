/*
 * Gives each test its own hives: the constructor makes a unique temporary folder and points both
 * hive environment variables into it, and the destructor removes the folder. Also provides
 * whole-file read and write helpers.
 */
#include "temp_hives.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

TempHives::TempHives() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hives-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    setenv("OSTREL_MACHINE_HIVE", machine().c_str(), 1);
    setenv("OSTREL_USER_HIVE", user().c_str(), 1);
}

TempHives::~TempHives() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
