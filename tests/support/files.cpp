/*
 * Reads and writes whole files in binary mode, runs shell commands through std::system and popen,
 * quotes text as one shell word and hex-encodes bytes. Commands built from paths stay intact when
 * each path goes through shellQuote before run or runOutput.
 */
#include "tests/support/files.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text/hex.h"

namespace ostrel::test {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // Truncates any existing file, so the new bytes replace it and leave nothing of the old
    // content behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // -1 when system could not start the shell or the command did not exit normally, for example
    // when a signal killed it; otherwise the command's exit code.
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string runOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // The command's exit status is dropped, so a failing command gives whatever it wrote before
    // failing, possibly nothing.
    pclose(pipe);
    return out;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Each quote closes the quoted word, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string toHexString(const std::string& bytes) {
    return ostrel::text::hexEncode(bytes.data(), bytes.size());
}

}  // namespace ostrel::test
