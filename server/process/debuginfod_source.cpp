#include "server/process/debuginfod_source.h"

#include <elfutils/debuginfod.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ostrel::server {

namespace {

bool isBuildId(const std::string& text) {
    if (text.size() < 2 || text.size() > 128 || text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& urls) {
    std::string text;
    for (const auto& url : urls) {
        if (!text.empty())
            text += ' ';
        text += url;
    }
    return text;
}

}  // namespace

DebuginfodSource::DebuginfodSource(DebuginfodSettings settings) : settings_(std::move(settings)) {}

DebuginfodSource::~DebuginfodSource() {
    if (client_ != nullptr)
        debuginfod_end(client_);
}

debuginfod_client* DebuginfodSource::client() {
    if (client_ != nullptr || unavailable_)
        return client_;
    unavailable_ = true;
    if (settings_.urls.empty() || settings_.cacheDir.empty())
        return nullptr;
    if (::mkdir(settings_.cacheDir.c_str(), 0700) != 0 && errno != EEXIST)
        return nullptr;
    // libdebuginfod reads its settings from the environment when the client is made. A timeout
    // bounds both the wait for a server and each download; the size bound keeps a hostile or
    // misconfigured server from filling the cache.
    const std::string seconds = std::to_string(settings_.timeoutSeconds);
    ::setenv("DEBUGINFOD_URLS", joined(settings_.urls).c_str(), 1);
    ::setenv("DEBUGINFOD_CACHE_PATH", settings_.cacheDir.c_str(), 1);
    ::setenv("DEBUGINFOD_TIMEOUT", seconds.c_str(), 1);
    ::setenv("DEBUGINFOD_MAXTIME", seconds.c_str(), 1);
    ::setenv("DEBUGINFOD_MAXSIZE", std::to_string(settings_.maxBytes).c_str(), 1);
    ::unsetenv("DEBUGINFOD_PROGRESS");
    ::unsetenv("DEBUGINFOD_VERBOSE");
    client_ = debuginfod_begin();
    unavailable_ = client_ == nullptr;
    return client_;
}

std::string DebuginfodSource::find(const std::string& buildId, DebuginfodFile file) {
    // The build-id comes from a report: only hex digits go into a URL.
    if (!isBuildId(buildId))
        return "";
    debuginfod_client* c = client();
    if (c == nullptr)
        return "";
    const auto* id = reinterpret_cast<const unsigned char*>(buildId.c_str());
    char* path = nullptr;
    // A length of 0 says the build-id is given as hex text.
    const int fd = file == DebuginfodFile::Executable
                       ? debuginfod_find_executable(c, id, 0, &path)
                       : debuginfod_find_debuginfo(c, id, 0, &path);
    if (fd < 0)
        return "";
    ::close(fd);
    std::string found = path != nullptr ? path : "";
    std::free(path);
    return found;
}

}  // namespace ostrel::server
