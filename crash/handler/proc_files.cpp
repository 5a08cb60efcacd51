/*
 * Reads the crashed process's /proc files into the snapshot's types. readProcFile reads a file
 * whole and throws CaptureError(Attach) when it cannot be opened. readMappings parses smaps,
 * readProcessIdentity combines stat, status, cmdline and the exe link, and splitAtNul splits
 * cmdline and environ.
 */
#include "crash/handler/proc_files.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "crash/handler/capture_error.h"

namespace ostrel::crash {

std::vector<std::string> splitAtNul(const std::string& block) {
    std::vector<std::string> out;
    // A trailing NUL ends the last entry without adding an empty one: "a\0b\0" gives {"a","b"},
    // "a\0\0b" keeps the empty middle entry, and an empty block gives none.
    for (std::size_t begin = 0; begin < block.size();) {
        std::size_t end = block.find('\0', begin);
        if (end == std::string::npos)
            end = block.size();
        out.push_back(block.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

std::uint64_t readStackLimit(pid_t pid) {
    rlimit limit{};
    // A failed prlimit and an unlimited stack both give 0.
    if (prlimit(pid, RLIMIT_STACK, nullptr, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return limit.rlim_cur;
}

std::string readProcFile(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throwSystemError(CaptureErrorCode::Attach, "cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Mapping> readMappings(pid_t pid) {
    std::istringstream lines(readProcFile(pid, "smaps"));
    std::vector<Mapping> mappings;
    std::string line;
    while (std::getline(lines, line)) {
        std::uint64_t kib = 0;
        // An "Anonymous:" line follows its mapping's header in smaps, so it belongs to the last
        // mapping read; its KiB value is stored in bytes.
        if (!mappings.empty() && std::sscanf(line.c_str(), "Anonymous: %" SCNu64, &kib) == 1) {
            mappings.back().anonymousBytes = kib * 1024;
            continue;
        }
        Mapping m;
        char perms[8] = {};
        unsigned devMajor = 0, devMinor = 0;
        int consumed = 0;
        // Other smaps detail lines match fewer than seven fields and are skipped. %n marks where
        // the inode ends, so a path containing spaces is taken whole.
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %7s %" SCNx64 " %x:%x %" SCNu64 "%n",
                        &m.start, &m.end, perms, &m.offset, &devMajor, &devMinor, &m.inode,
                        &consumed) < 7)
            continue;
        m.perms = perms;
        // An anonymous mapping has nothing after the inode, so npos leaves path empty.
        const std::size_t pathStart = line.find_first_not_of(' ', consumed);
        if (pathStart != std::string::npos)
            m.path = line.substr(pathStart);
        mappings.push_back(std::move(m));
    }
    return mappings;
}

ProcessIdentity readProcessIdentity(pid_t pid) {
    ProcessIdentity id;
    id.pid = pid;
    // "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
    // stime cutime cstime priority nice ...": comm may hold any character, even ')'.
    const std::string stat = readProcFile(pid, "stat");
    // Searching for the last ')' lets a ')' inside comm stay part of the name.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        id.command = stat.substr(open + 1, close - open - 1);
        std::istringstream fields(stat.substr(close + 1));
        std::string skip;
        fields >> id.state >> id.ppid >> id.pgrp >> id.sid;
        for (int i = 0; i < 11; ++i)
            fields >> skip;
        fields >> id.nice;
    }
    std::istringstream status(readProcFile(pid, "status"));
    std::string line;
    while (std::getline(status, line)) {
        // Of the ids listed after "Uid:" and "Gid:", only the first, the real id, is read.
        if (line.rfind("Uid:", 0) == 0)
            std::istringstream(line.substr(4)) >> id.uid;
        else if (line.rfind("Gid:", 0) == 0)
            std::istringstream(line.substr(4)) >> id.gid;
    }
    id.arguments = splitAtNul(readProcFile(pid, "cmdline"));
    char exe[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink does not NUL-terminate, and a result that fills the whole buffer may be cut, so it
    // is dropped and executable stays empty.
    const ssize_t n = readlink(link.c_str(), exe, sizeof exe);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof exe)
        id.executable.assign(exe, static_cast<std::size_t>(n));
    return id;
}

}  // namespace ostrel::crash
