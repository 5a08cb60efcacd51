#include "peer_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace upload_test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(20);

pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// Waits for the child within `limit`; true when it has ended (and been reaped).
bool waitFor(pid_t pid, std::chrono::milliseconds limit, int* status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (waitpid(pid, status, WNOHANG) == pid) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& args,
                         const std::filesystem::path& portFile) {
    std::vector<std::string> argv{"python3", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::filesystem::remove(portFile);
    pid_ = spawn(argv);
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + script);
    }
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    while (port_ == 0) {
        std::ifstream in(portFile);
        if (!(in >> port_)) {
            port_ = 0;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error(script + " ended before it listened");
            }
            if (std::chrono::steady_clock::now() >= end) {
                stop();
                throw std::runtime_error(script + " did not come up in time");
            }
            std::this_thread::sleep_for(kPoll);
        }
    }
}

PeerProcess::~PeerProcess() {
    stop();
}

void PeerProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    int status = 0;
    kill(pid_, SIGTERM);
    if (!waitFor(pid_, kStopLimit, &status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

bool runProgram(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv);
    if (pid < 0) {
        return false;
    }
    int status = 0;
    if (!waitFor(pid, kStartLimit, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

}  // namespace upload_test
