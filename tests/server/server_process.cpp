#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"

namespace servertest {
namespace {

constexpr auto kStartWait = std::chrono::seconds(20);
constexpr auto kStopWait = std::chrono::seconds(20);

bool ended(pid_t pid, std::chrono::steady_clock::duration within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& config, const std::string& log) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot open " + log);
    // A restart appends to the same log: only what this run writes counts.
    const std::size_t before = static_cast<std::size_t>(::lseek(out, 0, SEEK_END));
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(OSTREL_REPORT_SERVER, OSTREL_REPORT_SERVER, "--config", config.c_str(), "serve",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out);
    const std::regex listening("listening for uploads on [^ ]*:([0-9]+), metrics on [^ ]*:([0-9]+)");
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < until) {
        std::smatch found;
        const std::string text = ostrel::test::readFile(log).substr(before);
        if (std::regex_search(text, found, listening)) {
            port_ = std::stoi(found[1]);
            metricsPort_ = std::stoi(found[2]);
            return;
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the server ended at start:\n" + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill9();
    throw std::runtime_error("the server did not start:\n" + ostrel::test::readFile(log));
}

ServerProcess::~ServerProcess() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    if (!ended(pid_, kStopWait))
        kill9();
}

void ServerProcess::kill9() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string serverCommand(const std::string& config, const std::string& args) {
    return ostrel::test::runOutput(std::string(OSTREL_REPORT_SERVER) + " --config " +
                                   ostrel::test::shellQuote(config) + " " + args + " 2>&1");
}

}  // namespace servertest
