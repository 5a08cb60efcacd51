// Symbol files from debuginfod servers, by build-id, through libdebuginfod. The client is made
// on first use, inside the bounded child that walks the stacks: its settings go there through
// the environment, which is the child's own, so the caller's environment and $HOME stay as they
// are and nothing is fetched by a process that does not read a report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct debuginfod_client;

namespace ostrel::server {

enum class DebuginfodFile { Executable, DebugInfo };

struct DebuginfodSettings {
    std::vector<std::string> urls;
    std::string cacheDir;  // created 0700 when missing
    unsigned timeoutSeconds = 30;
    std::uint64_t maxBytes = 1ull << 30;
};

class DebuginfodSource {
  public:
    explicit DebuginfodSource(DebuginfodSettings settings);
    ~DebuginfodSource();
    DebuginfodSource(const DebuginfodSource&) = delete;
    DebuginfodSource& operator=(const DebuginfodSource&) = delete;

    // The path of the file in the cache, or "" when no server has it (or none answers in time).
    std::string find(const std::string& buildId, DebuginfodFile file);

  private:
    debuginfod_client* client();

    DebuginfodSettings settings_;
    debuginfod_client* client_ = nullptr;
    bool unavailable_ = false;  // the client could not be made: no point asking again
};

}  // namespace ostrel::server
