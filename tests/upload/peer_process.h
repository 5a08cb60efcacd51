// A test peer (a Python server from tests/peers) run as a child process for one test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace upload_test {

class PeerProcess {
  public:
    // Starts `python3 script args...` and waits (bounded) until the peer has written its port to
    // `portFile`. Throws std::runtime_error when it does not come up.
    PeerProcess(const std::string& script, const std::vector<std::string>& args,
                const std::filesystem::path& portFile);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int port() const { return port_; }

  private:
    void stop();

    pid_t pid_ = -1;
    int port_ = 0;
};

// Runs a command line made of fixed arguments; true when it exits with 0.
bool runProgram(const std::vector<std::string>& argv);

// A loopback port on which nothing listens (bound once, then released).
int closedPort();

}  // namespace upload_test
