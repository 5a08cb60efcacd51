/*
 * Runs the report server binary as a child of the test process and ends it again.
 * startServerBinary forks and execs the binary with its stdout and stderr appended to a log, and
 * reports how long that log was beforehand. ServerProcess then polls the new part of the log for
 * the listening line to learn both ports, while CommandProcess only keeps the pid. Both end the
 * child through stop, SIGTERM then SIGKILL after kStopWait, or through kill9, and each resets pid_
 * to -1 so a later destructor does nothing. serverCommand instead runs a one-shot command through
 * the shell and returns its output.
 */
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

// Bound on waiting for the listening line; with a 20 ms pause per pass that is at most about 1000
// reads of the log.
constexpr auto kStartWait = std::chrono::seconds(20);
constexpr auto kStopWait = std::chrono::seconds(20);

// Polls waitpid without blocking every 20 ms until this call reaps the child or `within` passes; a
// child already reaped elsewhere is never reported as ended.
bool ended(pid_t pid, std::chrono::steady_clock::duration within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Starts the server binary with `args`, its output appended to `log`; returns the pid and the
// log's length before it (what a restart wrote earlier does not count).
pid_t startServerBinary(const std::string& config, const std::string& log,
                        const std::vector<std::string>& args, std::size_t& before) {
    // O_APPEND puts a restarted server's output after the earlier run's, and O_CLOEXEC keeps this
    // descriptor out of the new program, which sees the log only through the dup2 copies on 1 and
    // 2.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot open " + log);
    // The end offset, e.g. 512 when an earlier run wrote 512 bytes; the caller searches only from
    // there, so an earlier run's listening line cannot match.
    before = static_cast<std::size_t>(::lseek(out, 0, SEEK_END));
    std::vector<std::string> all{OSTREL_REPORT_SERVER, "--config", config};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of `all`, which lives in this frame until after fork, so the
    // child's execv sees valid pointers.
    std::vector<char*> argv;
    for (auto& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // In the child both output streams go to the log; _exit(127) is reached only when execv fails
    // and skips the parent's exit handlers and stream buffers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(OSTREL_REPORT_SERVER, argv.data());
        ::_exit(127);
    }
    ::close(out);
    return pid;
}

// Takes the pid by reference so it ends as -1; pid <= 0 covers a process never started or already
// stopped, and keeps kill from getting 0 or -1.
void stop(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // If SIGTERM does not end the child within kStopWait, SIGKILL plus a blocking waitpid make
    // sure it is reaped before returning.
    if (!ended(pid, kStopWait)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& config, const std::string& log,
                             const std::vector<std::string>& options) {
    std::vector<std::string> args{"serve"};
    args.insert(args.end(), options.begin(), options.end());
    std::size_t before = 0;
    pid_ = startServerBinary(config, log, args, before);
    // Group 1 is the upload port and group 2 the metrics port; [^ ]* accepts any host text before
    // the colon.
    const std::regex listening("listening for uploads on [^ ]*:([0-9]+), metrics on [^ ]*:([0-9]+)");
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < until) {
        std::smatch found;
        // The whole log is reread on each pass and cut at `before`, so only this run's output is
        // searched.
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
    // The child is killed and reaped before throwing, since a constructor that throws never runs
    // the destructor.
    kill9();
    throw std::runtime_error("the server did not start:\n" + ostrel::test::readFile(log));
}

ServerProcess::~ServerProcess() { stop(pid_); }

void ServerProcess::kill9() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Passes `args` as they are, with no `serve` in front, and waits for nothing; the log offset is
// dropped.
CommandProcess::CommandProcess(const std::string& config, const std::string& log,
                               const std::vector<std::string>& args) {
    std::size_t before = 0;
    pid_ = startServerBinary(config, log, args, before);
}

CommandProcess::~CommandProcess() { stop(pid_); }

void CommandProcess::kill9() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The line goes through a shell, so `args` is inserted unquoted and may hold several words; 2>&1
// puts stderr into the returned text too.
std::string serverCommand(const std::string& config, const std::string& args) {
    return ostrel::test::runOutput(std::string(OSTREL_REPORT_SERVER) + " --config " +
                                   ostrel::test::shellQuote(config) + " " + args + " 2>&1");
}

}  // namespace servertest
