// A report server's processing of stored PACK files, on real reports: a sample process crashed
// under gdb, packaged by faultpost, symbols from a folder and from a real debuginfod server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "server/process/process_report.h"
#include "tests/packinspect/pack_fixture.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

// Declared for the process's environment; the server spawned below is given its own environment
// list instead.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ostrel::server;
using fptest::readFile;
using fptest::shellQuote;
using fptest::writeFile;

// Frames whose module equals this name belong to the sample. The stripped copy and the served
// files keep the same name, so a frame in the stripped build is matched the same way.
const std::string kSample = "stack_sample";

// Throws on any nonzero status, including -1 when the command could not run or was killed. A
// failed objcopy therefore stops the Crashes constructor instead of leaving a file missing for
// later tests.
void shell(const std::string& command) {
    if (fptest::run(command) != 0)
        throw std::runtime_error("failed: " + command);
}

using Crash = packtest::CapturedCrash;

// The sample's crashes and symbol folders, made once for the whole program (gdb is slow).
class Crashes {
  public:
    // The function-local static is built on the first call and shared by every test after it. If
    // the constructor throws, the standard has the next call try to build it again.
    static const Crashes& get() {
        static const Crashes crashes;
        return crashes;
    }

    // Taken from the first "Build ID:" line readelf prints for the unstripped sample; it is the
    // key both symbol sources are looked up by.
    std::string buildId;
    Crash segv;          // the build with its symbols
    Crash segvStripped;  // a stripped copy, crashed at the same place
    std::string symbols;  // the unstripped module by build-id
    std::string served;   // what the debuginfod server serves: the stripped copy and its debug file
    // Holds every file made here, so the paths in symbols, served and the crashes stay valid as
    // long as the static does.
    fptest::TempDir dir;

  private:
    // The steps run in order: build-id first, because the symbols folder path depends on it; then
    // the folders; then the copies and stripping; the crashes come last, once both programs exist.
    Crashes() {
        const std::string unstripped = STACK_SAMPLE;
        std::smatch found;
        const std::string notes = fptest::runOutput("readelf -n " + shellQuote(unstripped));
        if (!std::regex_search(notes, found, std::regex("Build ID: ([0-9a-f]+)")))
            throw std::runtime_error("the sample has no build-id");
        buildId = found[1];
        // For a build-id starting "ab12…", this gives "/.build-id/ab/12…": the first two hex
        // digits name the folder, and the rest names the file.
        const std::string byId = "/.build-id/" + buildId.substr(0, 2) + "/" + buildId.substr(2);
        symbols = dir.file("symbols");
        served = dir.file("served");
        // "/.build-id/" is 11 characters, so the first 13 are that prefix plus the two-digit
        // folder, e.g. "/.build-id/ab". Only the folder is created here; the file comes from the
        // copy below.
        fs::create_directories(symbols + byId.substr(0, 13));
        fs::create_directories(served);
        fs::create_directories(dir.file("stripped"));
        // The whole unstripped program stands at the build-id path as its own symbol file.
        fs::copy_file(unstripped, symbols + byId);
        const std::string stripped = dir.file("stripped/" + kSample);
        // Splits the unstripped program in two: its debug sections go to the served folder as
        // "<name>.debug", and a stripped build goes to its own folder.
        shell("objcopy --only-keep-debug " + shellQuote(unstripped) + " " +
              shellQuote(served + "/" + kSample + ".debug"));
        shell("objcopy --strip-all " + shellQuote(unstripped) + " " + shellQuote(stripped));
        // The served folder gets the stripped program next to its debug file.
        fs::copy_file(stripped, served + "/" + kSample);
        // Captured in this order, so segv's output goes to "crash0" and segvStripped's to
        // "crash1".
        segv = capture(unstripped);
        segvStripped = capture(stripped);
    }

    // The post-increment gives each call its own folder, so two captures never write over each
    // other's dump or module map.
    Crash capture(const std::string& program) {
        return packtest::captureCrash(CAPTURE_CRASH, dir.file("crash" + std::to_string(captures_++)),
                                      program, "segv");
    }

    // Already 0 when the constructor body runs, because default member initializers run before it.
    int captures_ = 0;
};

// A debuginfod server on 127.0.0.1: it has no setting for its address, so a preloaded library
// turns its bind to every address into one to the loopback address.
class DebuginfodServer {
  public:
    // The port is chosen here and the URL is fixed before the spawn, so url() is usable even if
    // the server fails to start; serves() then reports that.
    DebuginfodServer(const std::string& servedDir, const std::string& stateDir) {
        const int port = freePort();
        url_ = "http://127.0.0.1:" + std::to_string(port);
        // The child's environment is built from these three entries alone. The preload reaches
        // only the server, and HOME points into the state folder so anything the server keeps
        // under its home lands there.
        const std::string preload = std::string("LD_PRELOAD=") + LOOPBACK_ONLY;
        std::vector<std::string> args = {"debuginfod", "-F",    "-c", "1",
                                         "-p",         std::to_string(port),
                                         "-d",         stateDir + "/debuginfod.sqlite",
                                         servedDir};
        // Points into the strings of args, which stay alive until the constructor ends, past the
        // spawn.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        // posix_spawn needs argv and envp each ended by a null pointer.
        argv.push_back(nullptr);
        std::vector<std::string> env = {preload, "HOME=" + stateDir, "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = stateDir + "/debuginfod.log";
        // File actions run in order in the child. Standard output is opened on the log first, then
        // standard error is made a copy of it, so both streams go to the log instead of the test's
        // own output.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawnp finds the program through the PATH lookup. On failure, pid_ stays -1, so
        // the destructor does nothing and serves() answers false at once.
        if (posix_spawnp(&pid_, "debuginfod", &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Asks the server to stop, then checks every 50 ms up to 100 times (about 5 s). If it is still
    // running, it is killed and waited for, so it does not outlive the test.
    ~DebuginfodServer() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would signal and reap the same pid twice.
    DebuginfodServer(const DebuginfodServer&) = delete;
    DebuginfodServer& operator=(const DebuginfodServer&) = delete;

    const std::string& url() const { return url_; }

    // True once the server has scanned its folder and serves the debug file of `buildId`.
    bool serves(const std::string& buildId) const {
        // With no server running, there is nothing to wait for.
        if (pid_ <= 0)
            return false;
        // curl discards the body and prints only the HTTP status, with no newline, so the
        // comparison below is with exactly "200". A refused connection prints "000".
        const std::string probe = "curl -s -o /dev/null -w '%{http_code}' --max-time 5 " +
                                  shellQuote(url_ + "/buildid/" + buildId + "/debuginfo");
        // Up to 150 tries with 200 ms between them is at least 30 s of waiting, on top of each
        // curl's own time of up to 5 s, for the server to finish scanning its folder.
        for (int i = 0; i < 150; ++i) {
            if (fptest::runOutput(probe) == "200")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

  private:
    // Binding port 0 on the loopback address lets the kernel choose a free port; getsockname reads
    // the chosen number back before the socket is closed.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // Stays -1 when the spawn failed; the other members test for a positive pid before using it.
    pid_t pid_ = -1;
    std::string url_;
};

// Builds the packages and requests on the keys and temporary folder that PackFixture provides.
class ProcessReport : public packtest::PackFixture {
  protected:
    // faultpost writes every package of the fixture under one name: each gets a copy.
    std::string packaged(const std::string& name, const std::string& dump,
                         const std::string& moduleMap) {
        // The name picks the copy's path, so each case in a test needs a different name or the
        // copy fails on the existing file.
        const std::string copy = dir.file(name + ".pack");
        // The dump and the module map go under the names faultpost packages them as; the tests
        // later expect "stack_sample-7.dmp" back as the first file.
        fs::copy_file(packagedByFaultpost({{"c/stack_sample-7.dmp", dump},
                                           {"c/stack_sample-7-dllmap.xml", moduleMap}}),
                      copy);
        return copy;
    }
    // Packages a captured crash as it was written by reading its dump and module map from disk.
    std::string packaged(const std::string& name, const Crash& crash) {
        return packaged(name, readFile(crash.dump), readFile(crash.moduleMap));
    }

    // Sets the 1024-bit server key's private PEM and the product key's public PEM. The output
    // folder lies in the fixture's folder under the given name, which each case varies so its
    // emptiness check sees only its own output.
    ProcessRequest request(const std::string& pack, const std::string& out) {
        ProcessRequest r;
        r.packPath = pack;
        r.keys.serverKey = keys.server1024.privatePem;
        r.keys.productKey = keys.product.publicPem;
        r.outputDir = dir.file(out);
        return r;
    }

    // What `packinspect --stack` prints as the crash signature.
    std::string packinspectSignature(const std::string& pack, const std::string& symbols) {
        const std::string text = fptest::runOutput(
            std::string(PACKINSPECT_BIN) + " " + shellQuote(pack) + " --server-key " +
            shellQuote(keys.server1024.privatePem) + " --product-key " +
            shellQuote(keys.product.publicPem) + " --stack --symbols " + shellQuote(symbols));
        std::smatch found;
        // The signature must be 32 lower-case hex digits on its own line. When none is found, the
        // returned text can never equal a signature and carries packinspect's output into the
        // failure message.
        return std::regex_search(text, found, std::regex("\nsignature: ([0-9a-f]{32})\n"))
                   ? std::string(found[1])
                   : "(none in: " + text + ")";
    }
};

// The crashing thread's frames in the sample, as function names, up to main.
std::vector<std::string> sampleFunctions(const ProcessResult& result) {
    // No threads gives an empty list, which the comparisons then report as a mismatch.
    std::vector<std::string> names;
    if (result.threads.empty())
        return names;
    // The first thread is taken as the crashing one; the first test checks that threads[0] is
    // marked crashed.
    for (const Frame& frame : result.threads.front().frames) {
        if (frame.module == kSample)
            names.push_back(frame.function);
        // Stopping after main leaves out the frames below it, including any startup frames that
        // still lie in the sample's module.
        if (frame.function == "main")
            break;
    }
    return names;
}

// Compares file names only and returns the first match. The pointer points into result and is
// valid only while result lives; no match gives nullptr.
const Module* moduleNamed(const ProcessResult& result, const std::string& baseName) {
    for (const Module& module : result.modules) {
        if (fs::path(module.path).filename() == baseName)
            return &module;
    }
    return nullptr;
}

// The permission bits must equal the mode exactly, so a 0644 file fails a check for 0600. A path
// stat cannot reach also gives false.
bool isPrivate(const std::string& path, unsigned mode) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == mode;
}

}  // namespace

// Processes the symbolled crash against the symbols folder and checks the outcome, the kept files,
// the signal, the named frames, which modules had symbols looked up, and agreement with
// packinspect.
TEST_F(ProcessReport, VerifiedReportWithNamedFramesSourceLinesAndPackinspectsSignature) {
    const Crashes& crashes = Crashes::get();
    const std::string pack = packaged("good", crashes.segv);
    ProcessRequest r = request(pack, "out");
    r.symbols.symbolsDir = crashes.symbols;
    const ProcessResult result = processReport(r);

    ASSERT_EQ(result.outcome, Outcome::Verified) << result.reason;
    EXPECT_EQ(result.reason, "");
    EXPECT_FALSE(result.product.empty());
    EXPECT_FALSE(result.unique.empty());
    // Each file as the crash left it: size, digest, and a private copy of its bytes.
    const std::string dump = readFile(crashes.segv.dump);
    // The two files are the dump and the module map, in that order.
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].name, "stack_sample-7.dmp");
    EXPECT_EQ(result.files[0].size, dump.size());
    EXPECT_EQ(result.files[0].sha1, fptest::sha1Hex(dump));
    EXPECT_EQ(readFile(result.files[0].path), dump);
    EXPECT_TRUE(isPrivate(result.files[0].path, 0600));
    // The output folder must be exactly 0700, and each kept file exactly 0600.
    EXPECT_TRUE(isPrivate(r.outputDir, 0700));

    EXPECT_EQ(result.crash.signalName, "SIGSEGV");
    EXPECT_EQ(result.crash.codeName, "SEGV_MAPERR");
    EXPECT_EQ(result.crash.address, std::optional<std::uint64_t>(0));
    // The sample's report has two threads; the first is the one that crashed.
    ASSERT_EQ(result.threads.size(), 2u);
    EXPECT_TRUE(result.threads[0].crashed);
    EXPECT_EQ(sampleFunctions(result),
              (std::vector<std::string>{"crash_segv", "level2", "level1", "main"}));
    // The top frame is crash_segv, the first of the sample's functions listed above, and must
    // carry its source file and a line.
    const Frame& top = result.threads[0].frames.at(0);
    EXPECT_EQ(fs::path(top.sourceFile).filename(), "stack_sample.c");
    EXPECT_GT(top.sourceLine, 0u);

    // Symbols were looked for exactly in the modules the stacks pass through.
    ASSERT_NE(moduleNamed(result, kSample), nullptr);
    EXPECT_EQ(moduleNamed(result, kSample)->symbols, SymbolStatus::Found);
    EXPECT_EQ(moduleNamed(result, kSample)->buildId, crashes.buildId);
    // For each module, this checks whether any frame of any thread names its file. Such modules
    // must have some status other than Unused, and every other module must be Unused.
    for (const Module& module : result.modules) {
        bool inStack = false;
        for (const Thread& thread : result.threads) {
            for (const Frame& frame : thread.frames)
                inStack = inStack || frame.module == fs::path(module.path).filename();
        }
        EXPECT_EQ(module.symbols != SymbolStatus::Unused, inStack) << module.path;
    }

    // The same crash and the same symbols must give packinspect's signature.
    EXPECT_EQ(result.signature, packinspectSignature(pack, crashes.symbols));
}

TEST_F(ProcessReport, ResultCrossesAsBytesAndDamagedBytesAreRefused) {
    const Crashes& crashes = Crashes::get();
    ProcessRequest r = request(packaged("good", crashes.segv), "out");
    r.symbols.symbolsDir = crashes.symbols;
    const ProcessResult result = processReport(r);
    ASSERT_EQ(result.outcome, Outcome::Verified) << result.reason;

    // Serializing the parsed copy must give the same bytes back, so parsing keeps every field that
    // serializing writes.
    const std::string bytes = serializeResult(result);
    const ProcessResult back = parseResult(bytes);
    EXPECT_EQ(serializeResult(back), bytes);
    EXPECT_EQ(back.signature, result.signature);
    EXPECT_EQ(back.threads[0].frames[0].function, "crash_segv");

    // Byte 8 gets the value 7, which the parser must take as an unknown outcome.
    std::string badOutcome = bytes;
    badOutcome[8] = 7;  // the outcome follows the version
    std::string longText = bytes;
    // Setting byte 23 to 0x7f makes the reason's length far larger than the bytes left.
    longText[16 + 7] = 0x7f;  // the reason's length, far past the end
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in a frame", bytes.substr(0, bytes.size() / 2)},
        {"cut before the signature", bytes.substr(0, bytes.size() - 1)},
        {"trailing byte", bytes + "x"},
        {"unknown outcome", badOutcome},
        {"length past the end", longText},
    };
    // Each damaged input must throw ProcessError with the Damaged code. A parse that returns is a
    // failure in itself, and any other exception escapes the loop and fails the test.
    for (const auto& c : cases) {
        try {
            parseResult(c.bytes);
            ADD_FAILURE() << c.what << ": parsed";
        } catch (const ProcessError& e) {
            EXPECT_EQ(e.code(), ProcessErrorCode::Damaged) << c.what;
        }
    }
}

TEST_F(ProcessReport, TamperedOrForeignReportsAreRejectedWithTheirReason) {
    const Crashes& crashes = Crashes::get();
    const std::string good = packaged("good", crashes.segv);
    std::string bytes = readFile(good);
    // Flips the lowest bit of the middle byte of an otherwise good package.
    bytes[bytes.size() / 2] ^= 0x01;
    writeFile(dir.file("tampered.pack"), bytes);
    const struct {
        const char* what;
        std::string pack;
        std::string serverKey;
        std::string reason;  // a pattern for the whole reason
    } cases[] = {
        // Where the flipped bit lands decides which check sees it first.
        {"tampered", dir.file("tampered.pack"), keys.server1024.privatePem,
         "(entry \".*\" (is damaged|fails its CRC)|payload is not a readable zip|"
         "digest mismatch).*"},
        {"sealed for another server key", good, keys.server2048.privatePem,
         "wrong server key: the secret is 128 bytes, the key's modulus 256"},
        {"not a PACK file", crashes.segv.moduleMap, keys.server1024.privatePem,
         "malformed PACK file: no \"PACK\" header"},
    };
    // Numbers the output folders "out0", "out1", "out2".
    int n = 0;
    for (const auto& c : cases) {
        ProcessRequest r = request(c.pack, "out" + std::to_string(n++));
        r.keys.serverKey = c.serverKey;
        const ProcessResult result = processReport(r);
        // A tampered, foreign or non-PACK input is Rejected, not Failed. Its reason must match the
        // whole pattern, no signature is given, and nothing is written to its output folder.
        EXPECT_EQ(result.outcome, Outcome::Rejected) << c.what << ": " << result.reason;
        EXPECT_TRUE(std::regex_match(result.reason, std::regex(c.reason)))
            << c.what << ": " << result.reason;
        EXPECT_TRUE(result.signature.empty()) << c.what;
        EXPECT_TRUE(fs::is_empty(r.outputDir)) << c.what;
    }
}

TEST_F(ProcessReport, HostileOrBrokenReportsFailAndTheCallerGoesOn) {
    const Crashes& crashes = Crashes::get();
    const std::string map = readFile(crashes.segv.moduleMap);
    const std::string dump = readFile(crashes.segv.dump);
    // Zeros deflate about 1000:1, past the ratio a real dump stays under.
    const std::string bomb = packaged("bomb", std::string(8u << 20, '\0'), map);
    // One byte short of the captured dump.
    const std::string truncated = packaged("truncated", dump.substr(0, dump.size() - 1), map);
    // 5000 bytes that cannot start an ELF header.
    const std::string notElf = packaged("not-elf", std::string(5000, 'x'), map);
    const std::string good = packaged("good", crashes.segv);
    // A pass phrase "file" that never ends blocks the processing until its wall-clock bound.
    const std::string fifo = dir.file("passphrase.fifo");
    // Opening this FIFO for reading blocks until a writer opens it, and none ever does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        // Only the truncated and non-ELF dumps keep their two files; the package itself opened for
        // them. The bomb, the missing pass phrase file and the blocked reading leave the output
        // folder empty.
        std::string pack;
        std::string passPhraseFile;
        std::string reasonStart;
        bool filesKept;
    } cases[] = {
        {"zip bomb", bomb, "", "entry \"stack_sample-7.dmp\" inflates ", false},
        {"truncated dump", truncated, "", "truncated dump: its segments need ", true},
        {"dump not ELF", notElf, "", "malformed dump: not an ELF file", true},
        {"missing key file", good, dir.file("no-such-file"),
         "cannot read the pass phrase file ", false},
        {"processing that blocks", good, fifo,
         "the report's processing did not end within 2 s", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        ProcessRequest r = request(c.pack, "out" + std::to_string(n++));
        r.keys.serverKeyPassphraseFile = c.passPhraseFile;
        // The 2 s bound is what the blocking case's expected reason names; in the other cases the
        // processing ends before the bound.
        r.limits.walkWallSeconds = 2;
        const ProcessResult result = processReport(r);
        EXPECT_EQ(result.outcome, Outcome::Failed) << c.what << ": " << result.reason;
        // rfind with position 0 returns 0 only when the reason starts with the expected text, so
        // this is a prefix test.
        EXPECT_EQ(result.reason.rfind(c.reasonStart, 0), 0u) << c.what << ": " << result.reason;
        EXPECT_TRUE(result.signature.empty()) << c.what;
        EXPECT_EQ(result.files.size(), c.filesKept ? 2u : 0u) << c.what;
        EXPECT_EQ(fs::is_empty(r.outputDir), !c.filesKept) << c.what;
    }
    // Nothing of those stays behind to harm the next report.
    ProcessRequest r = request(good, "after");
    r.symbols.symbolsDir = crashes.symbols;
    // The good package still verifies after all five failures.
    EXPECT_EQ(processReport(r).outcome, Outcome::Verified);
}

// An output path that is a regular file, or a link to a folder, is refused, and processing with
// debuginfod servers but no cache folder fails before any lookup.
TEST_F(ProcessReport, OutputFolderAndSymbolCacheAreTheCallersOwn) {
    const Crashes& crashes = Crashes::get();
    const std::string good = packaged("good", crashes.segv);
    writeFile(dir.file("a-file"), "x");
    fs::create_directory(dir.file("elsewhere"));
    fs::create_directory_symlink(dir.file("elsewhere"), dir.file("a-link"));
    for (const char* out : {"a-file", "a-link"}) {
        const ProcessResult result = processReport(request(good, out));
        EXPECT_EQ(result.outcome, Outcome::Failed) << out;
        EXPECT_NE(result.reason.find("is not a folder"), std::string::npos) << result.reason;
    }
    // Nothing was written through the link into the folder it points to.
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));

    ProcessRequest noCache = request(good, "no-cache");
    noCache.symbols.debuginfodUrls = {"http://127.0.0.1:9"};
    const ProcessResult result = processReport(noCache);
    // The request sets a server URL but leaves the cache folder unset, which fails with this exact
    // reason.
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.reason, "debuginfod servers are set but no folder for their cache");
}

TEST_F(ProcessReport, DebuginfodNamesTheFramesOfAStrippedProgram) {
    const Crashes& crashes = Crashes::get();
    const std::string pack = packaged("stripped", crashes.segvStripped);
    // The server's database, log and home all live in this folder, apart from the test's other
    // files.
    fptest::TempDir state("debuginfod");
    DebuginfodServer server(crashes.served, state.path().string());
    // Waits, for 30 s or more, until the debug file is served; if it never is, the server's log is
    // printed.
    ASSERT_TRUE(server.serves(crashes.buildId)) << readFile(state.path() / "debuginfod.log");

    // No symbols folder and no servers: the stripped sample can only be reported as module
    // offsets.
    const ProcessResult without = processReport(request(pack, "without"));
    ASSERT_EQ(without.outcome, Outcome::Verified) << without.reason;
    // Without symbols the sample's frames are module offsets only.
    ASSERT_FALSE(without.threads.empty());
    EXPECT_EQ(without.threads[0].frames.at(0).module, kSample);
    for (const Frame& frame : without.threads[0].frames)
        EXPECT_TRUE(frame.module != kSample || frame.function.empty()) << frame.function;
    ASSERT_NE(moduleNamed(without, kSample), nullptr);
    EXPECT_EQ(moduleNamed(without, kSample)->symbols, SymbolStatus::Missing);

    ProcessRequest r = request(pack, "with");
    r.symbols.debuginfodUrls = {server.url()};
    // A cache folder is required whenever URLs are set; the timeout gives each lookup 10 s.
    r.symbols.debuginfodCacheDir = dir.file("debuginfod-cache");
    r.symbols.debuginfodTimeoutSeconds = 10;
    const ProcessResult with = processReport(r);
    ASSERT_EQ(with.outcome, Outcome::Verified) << with.reason;
    EXPECT_EQ(sampleFunctions(with),
              (std::vector<std::string>{"crash_segv", "level2", "level1", "main"}));
    EXPECT_EQ(moduleNamed(with, kSample)->symbols, SymbolStatus::Found);
    EXPECT_GT(with.threads[0].frames[0].sourceLine, 0u);
    // The same crash as the build with its symbols, so the same group.
    ProcessRequest local = request(packaged("unstripped", crashes.segv), "local");
    local.symbols.symbolsDir = crashes.symbols;
    // The unstripped build, named from the symbols folder, must fall in the same group as the
    // stripped build named through debuginfod, and a different one from the unnamed frames.
    EXPECT_EQ(with.signature, processReport(local).signature);
    EXPECT_NE(with.signature, without.signature);
    // The client kept what it fetched in the given folder.
    EXPECT_FALSE(fs::is_empty(r.symbols.debuginfodCacheDir));
}

// A debuginfod server that takes connections and never answers costs each lookup its timeout,
// not the report: the frames stay unnamed and the report is verified well within its bounds.
TEST_F(ProcessReport, SilentDebuginfodServerCostsItsTimeoutOnly) {
    const Crashes& crashes = Crashes::get();
    // Binds port 0 on the loopback address and listens, but never accepts or answers; the kernel's
    // chosen port is read back for the URL.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 64), 0);  // connections complete in the backlog, none is served
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

    ProcessRequest r = request(packaged("stripped", crashes.segvStripped), "out");
    // The lookup goes to the silent socket's port on the loopback address.
    r.symbols.debuginfodUrls = {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
    r.symbols.debuginfodCacheDir = dir.file("cache");
    // A 1 s lookup timeout against a 120 s bound on the walk: a Verified outcome shows the lookup
    // gave up by its own timeout, not by the walk's bound.
    r.symbols.debuginfodTimeoutSeconds = 1;
    r.limits.walkWallSeconds = 120;
    const ProcessResult result = processReport(r);
    ::close(silent);
    ASSERT_EQ(result.outcome, Outcome::Verified) << result.reason;
    // The top frame keeps no function name and the sample's symbols are Missing, as when no server
    // is set.
    EXPECT_EQ(result.threads.at(0).frames.at(0).function, "");
    EXPECT_EQ(moduleNamed(result, kSample)->symbols, SymbolStatus::Missing);
}

// The walk runs in a child of the processing's child; when the processing is killed at its bound,
// the walk goes with it instead of staying blocked for good (here on a symbol "file" that is a
// FIFO no one writes).
TEST_F(ProcessReport, WalkDoesNotOutliveTheProcessingKilledAtItsBound) {
    const Crashes& crashes = Crashes::get();
    const std::string symbols = dir.file("fifo-symbols");
    // The FIFO takes the place of the sample's symbol file at its build-id path, so reading it
    // blocks the walk.
    const std::string byId = "/.build-id/" + crashes.buildId.substr(0, 2);
    fs::create_directories(symbols + byId);
    ASSERT_EQ(::mkfifo((symbols + byId + "/" + crashes.buildId.substr(2)).c_str(), 0600), 0);
    // Orphans of this test's children become its own, so the walk's end can be seen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ProcessRequest r = request(packaged("good", crashes.segv), "out");
    r.symbols.symbolsDir = symbols;
    // The processing is given 2 s, which the blocked walk always exceeds.
    r.limits.walkWallSeconds = 2;
    const ProcessResult result = processReport(r);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.reason, "the report's processing did not end within 2 s");

    int status = 0;
    pid_t walk = 0;
    // Checks every 50 ms, up to 100 times (about 5 s), for any child to be reaped. With this
    // process as subreaper, the orphaned walk ends up here.
    for (int i = 0; i < 100 && walk == 0; ++i) {
        walk = ::waitpid(-1, &status, WNOHANG);
        if (walk == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (walk <= 0) {
        // A walk left running would hold the test's output open: end it before failing.
        for (const pid_t child : ostrel::test::livingChildrenOf(::getpid())) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_GT(walk, 0) << "the walk still runs";
    // The reaped walk must have ended by SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
