/*
 * Gives each fuzz process one scratch folder, made on the first call to scratchDir, which also
 * points the two hive variables into it and registers its removal at exit. machineHive and
 * removeHives build their paths from it, so calling any of them creates the folder first.
 * removeHives deletes each hive under four names, bare and with the journal, WAL and shared-memory
 * suffixes, and writeBytes replaces a file whole.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ostrel::fuzz {

namespace {

std::string makeScratchDir() {
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string dir = base + "/ostrel-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder in " + base);
    setenv("OSTREL_MACHINE_HIVE", (dir + "/machine.hive").c_str(), 1);
    setenv("OSTREL_USER_HIVE", (dir + "/user.hive").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchDir(), ignored);
    });
    return dir;
}

}  // namespace

const std::string& scratchDir() {
    // Never destroyed: the exit handler that removes the folder still needs its name.
    static const std::string& dir = *new std::string(makeScratchDir());
    return dir;
}

std::string machineHive() {
    return scratchDir() + "/machine.hive";
}

void removeHives() {
    for (const char* name : {"/machine.hive", "/user.hive"}) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            std::filesystem::remove(scratchDir() + name + suffix);
        }
    }
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // flush returns the stream, which tests false if opening or any write failed, so a path that
    // cannot be written throws here.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

}  // namespace ostrel::fuzz
