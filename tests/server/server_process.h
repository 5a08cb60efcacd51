// The real ostrel-report-server run as a child for one test, with a settings file of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace servertest {

class ServerProcess {
  public:
    // Starts `serve` (with `options`, e.g. --receive-only) and waits (bounded) for its
    // "listening" line in `log`; throws std::runtime_error with the log when it does not come up.
    ServerProcess(const std::string& config, const std::string& log,
                  const std::vector<std::string>& options = {});
    // SIGTERM, then SIGKILL if it does not end in time.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Ends it at once, as a power cut or the OOM killer would.
    void kill9();

    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    int metricsPort() const { return metricsPort_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    int metricsPort_ = 0;
};

// A long-running command of the server (`process --follow`) that announces nothing; stopped
// like the server.
class CommandProcess {
  public:
    CommandProcess(const std::string& config, const std::string& log,
                   const std::vector<std::string>& args);
    ~CommandProcess();
    CommandProcess(const CommandProcess&) = delete;
    CommandProcess& operator=(const CommandProcess&) = delete;

    void kill9();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Runs the server binary with `args` (a shell command line tail); returns its stdout.
std::string serverCommand(const std::string& config, const std::string& args);

}  // namespace servertest
