// The real server over TLS, fed by clients no one here wrote (Python's XML-RPC client, raw
// HTTPS) with PACK files faultpost packaged from real crashes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <future>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "faultpost/flow/run_failure.h"
#include "faultpost/flow/submit_report.h"
#include "faultpost/report/report_exception.h"
#include "server/ingest/upload_refusal.h"
#include "server/store/postgres_store.h"
#include "server/workers/worker_processes.h"
#include "server_process.h"
#include "tests/server/pg_database.h"
#include "tests/packinspect/pack_fixture.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::server;
using fptest::readFile;
using fptest::shellQuote;
using fptest::writeFile;
using servertest::CommandProcess;
using servertest::serverCommand;
using servertest::ServerProcess;

// Bound for one report to reach state done; with 200 ms pauses that is at most 450 reads of its
// JSON.
constexpr auto kProcessingWait = std::chrono::seconds(90);

using Crash = packtest::CapturedCrash;

// Crashes of packinspect's stack sample, captured once for the program (gdb is slow).
class Crashes {
  public:
    // A function-local static: the three captures run once, on first use, and every test in the
    // program shares them; C++ makes that first initialization thread-safe.
    static const Crashes& get() {
        static const Crashes crashes;
        return crashes;
    }

  private:
    // Made before the crashes below, which are captured into it.
    fptest::TempDir dir_{"ostrel-crashes"};
    // Declared before the Crash members, so it is already 0 when the first capture reads it; the
    // captures then write crash0, crash1 and crash2.
    int captures_ = 0;

  public:
    // segv and segvAgain are two separate captures of the same mode, used where equal crashes must
    // fall into one group; fpe is a different crash.
    Crash segv, segvAgain, fpe;

  private:
    Crashes() : segv(capture("segv")), segvAgain(capture("segv")), fpe(capture("fpe")) {}
    Crash capture(const std::string& mode) {
        return packtest::captureCrash(CAPTURE_CRASH, dir_.file("crash" + std::to_string(captures_++)),
                                      STACK_SAMPLE, mode);
    }
};

// Each test gets its own settings file, state folder and log in the fixture's dir, while one PKI
// and symbol tree is built once and shared by the whole suite.
class ReportServer : public packtest::PackFixture {
  protected:
    // Runs once per suite; pki_ is heap-allocated so the folder lives across all tests until
    // TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        pki_ = new fptest::TempDir("ostrel-pki");
        // A nonzero exit from the PKI script throws, so no test in the suite runs without
        // certificates.
        if (fptest::run(std::string(OSTREL_PEERS_DIR) + "/make_test_pki.sh " +
                        shellQuote(pki_->path().string()) + " >/dev/null") != 0)
            throw std::runtime_error("no test PKI");
        // The sample's symbols by build-id, the layout symbols_dir names.
        std::smatch found;
        // readelf -n prints the ELF notes, among them the hex build ID that the regex below
        // captures.
        const std::string notes = fptest::runOutput("readelf -n " + shellQuote(STACK_SAMPLE));
        if (!std::regex_search(notes, found, std::regex("Build ID: ([0-9a-f]+)")))
            throw std::runtime_error("the sample has no build-id");
        const std::string id = found[1];
        // The first two hex digits name the folder and the rest the file, e.g. an ID abcdef12
        // becomes symbols/.build-id/ab/cdef12.
        const fs::path byId = pki_->path() / "symbols" / ".build-id" / id.substr(0, 2);
        fs::create_directories(byId);
        fs::copy_file(STACK_SAMPLE, byId / id.substr(2));
    }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }

    void SetUp() override {
        PackFixture::SetUp();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"})
            environment_.unset(name);
        config = dir.file("server.conf");
        // Every test starts from the default settings; a test needing more calls writeConfig again
        // before start.
        writeConfig("");
    }

    // The settings file, with `extra` lines in [server] and `workers` worker processes.
    void writeConfig(const std::string& extra, unsigned workers = 1) {
        // Both listeners use port 0 so the system picks free ports, which ServerProcess then reads
        // from the listening line; `extra` goes last, still inside [server].
        writeFile(config, "[server]\nlisten = 127.0.0.1:0\nmetrics_listen = 127.0.0.1:0\n"
                          "tls_certificate = " + ca("server.pem") + "\ntls_key = " + ca("server.key") +
                              "\nserver_key = " + keys.server1024.privatePem +
                              "\nproduct_key = " + keys.product.publicPem + "\nstate_dir = " +
                              state() + "\nworkers = " + std::to_string(workers) + "\nkeep_reports_days = 0\nsymbols_dir = " +
                              ca("symbols") + "\n" + extra);
    }
    // Every start appends to the same server.log; ServerProcess searches only what the new run
    // writes.
    std::unique_ptr<ServerProcess> start() {
        return std::make_unique<ServerProcess>(config, dir.file("server.log"));
    }

    static std::string ca(const std::string& name) { return (pki_->path() / name).string(); }
    std::string state() const { return dir.file("state"); }

    // A fresh PACK file of `crash` (a new secret each time, so new bytes) for `serverKey`;
    // `then` gets the report that packaged it.
    std::string pack(const std::string& name, const Crash& crash,
                     const std::string& serverPublicKey = {},
                     const std::function<void(faultpost::Report&)>& then = {}) {
        // An empty key means the 1024-bit key whose private half the settings give the server, so
        // the pack is one this server can open.
        seedConfiguration(serverPublicKey.empty() ? keys.server1024.publicPem : serverPublicKey);
        const std::string dmp = readFile(crash.dump), map = readFile(crash.moduleMap);
        // Seeds a report named inspected with the dump and module map and their SHA-1 digests,
        // then loads and packages it.
        seedReport(L"inspected", 0,
                   {{collect("c/stack_sample-7.dmp", dmp), fptest::sha1Hex(dmp)},
                    {collect("c/stack_sample-7-dllmap.xml", map), fptest::sha1Hex(map)}});
        faultpost::Report report(L"inspected");
        report.load();
        report.package("p.zip", "");
        const std::string copy = dir.file(name + ".pack");
        // Copied to NAME.pack so each call leaves its own file for the test to upload or compare.
        fs::copy_file(report.packPath(), copy, fs::copy_options::overwrite_existing);
        if (then)
            then(report);
        return copy;
    }

    // Packages `crash` and submits it with faultpost's own uploader; "" or the text faultpost
    // shows.
    std::wstring submit(int port, const Crash& crash) {
        std::wstring failure;
        // The callback gets the report that was just packaged, so the upload sends the same bytes
        // that were copied to submitted.pack.
        pack("submitted", crash, {}, [&](faultpost::Report& report) {
            setConfig(L"server", L"127.0.0.1:" + std::to_wstring(port));
            setConfig(L"ca_bundle", fptest::wide(ca("ca.pem")));
            try {
                faultpost::uploadReport(report);
            } catch (const std::exception& error) {
                // describeFailure gives the text the uploader would show; failure stays empty when
                // the upload succeeded.
                failure = faultpost::describeFailure(error).text;
            }
        });
        return failure;
    }

    // Runs the Python client in `mode` against the CA bundle and port; `arg` is shell-quoted but
    // `extra` is inserted raw, and stderr is merged so a traceback becomes the compared output.
    std::string client(int port, const std::string& mode, const std::string& arg,
                       const std::string& extra = {}) {
        return fptest::runOutput("python3 " + std::string(OSTREL_SERVER_TESTS_DIR) +
                                 "/upload_client.py " + shellQuote(ca("ca.pem")) + " " +
                                 std::to_string(port) + " " + mode + " " + shellQuote(arg) + " " +
                                 extra + " 2>&1");
    }

    // recursive_directory_iterator throws on a missing folder, so a folder not yet made counts as
    // holding no files.
    std::vector<fs::path> filesUnder(const std::string& folder) const {
        std::vector<fs::path> found;
        if (!fs::exists(folder))
            return found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                found.push_back(entry.path());
        }
        return found;
    }

    std::string reportJson(int id) { return serverCommand(config, "report " + std::to_string(id) + " --json"); }

    // Waits (bounded) until report `id` has an outcome; returns its JSON.
    std::string processed(int id) {
        const auto until = std::chrono::steady_clock::now() + kProcessingWait;
        std::string json;
        while (std::chrono::steady_clock::now() < until) {
            json = reportJson(id);
            // A plain substring test, so it needs the compact form with no space after the colon.
            if (json.find("\"state\":\"done\"") != std::string::npos)
                return json;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // On timeout the last JSON is still returned behind a marker, so field() can parse it and
        // the failing expectation prints it.
        return "(not processed) " + json;
    }

    // Plain HTTP on the metrics port; -s keeps progress output out of the page and --max-time 10
    // bounds a hung endpoint.
    std::string metrics(int port) {
        return fptest::runOutput("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(port) +
                                 "/metrics");
    }

    std::string config;
    ostrel::test::EnvironmentGuard environment_;
    static fptest::TempDir* pki_;
};

fptest::TempDir* ReportServer::pki_ = nullptr;

// Reads one value from compact JSON without a parser: a quoted string with its quotes, an integer,
// null, true or false; e.g. in {"arrivals":2,"outcome":"verified"} arrivals gives 2 and outcome
// gives "verified". No match gives (absent).
std::string field(const std::string& json, const std::string& name) {
    std::smatch found;
    const std::regex pattern("\"" + name + "\":(\"[^\"]*\"|[0-9]+|null|true|false)");
    return std::regex_search(json, found, pattern) ? std::string(found[1]) : "(absent)";
}

// The same bytes sent twice: both are answered 0, one file and one report are kept, arrivals is 2,
// and the duplicate counter rises by one while accepted counts both.
TEST_F(ReportServer, PythonsClientUploadsAndTheSameReportAgainIsStoredOnceAndCounted) {
    const std::string packFile = pack("r", Crashes::get().segv);
    const auto server = start();
    EXPECT_EQ(client(server->port(), "xmlrpc", packFile), "answer 0\n");
    EXPECT_EQ(client(server->port(), "xmlrpc", packFile), "answer 0\n");  // a retry

    const auto kept = filesUnder(state() + "/packs");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), readFile(packFile));
    struct stat st {};
    ASSERT_EQ(stat(kept[0].c_str(), &st), 0);
    // The kept PACK file must have owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string json = processed(1);
    EXPECT_EQ(field(json, "arrivals"), "2");
    EXPECT_EQ(field(json, "outcome"), "\"verified\"") << json;
    EXPECT_EQ(field(json, "sender"), "\"127.0.0.1\"");
    EXPECT_EQ(field(json, "product"), "\"OSTREL\"");
    EXPECT_NE(json.find("\"function\":\"level2\""), std::string::npos) << json;
    // Report ids start at 1, so the second upload must not have made a report 2.
    EXPECT_NE(reportJson(2).find("no report 2"), std::string::npos);  // one report, not two

    const std::string page = metrics(server->metricsPort());
    EXPECT_NE(page.find("ostrel_uploads_accepted_total 2\n"), std::string::npos) << page;
    EXPECT_NE(page.find("ostrel_uploads_duplicate_total 1\n"), std::string::npos) << page;
    EXPECT_NE(page.find("ostrel_outcomes_total{outcome=\"verified\"} 1\n"), std::string::npos) << page;
    EXPECT_NE(readFile(dir.file("server.log")).find("upload accepted: report 1 from 127.0.0.1"),
              std::string::npos);
}

// max_upload_mb = 1 is the limit that the second, padded submission goes past.
TEST_F(ReportServer, FaultpostSubmitsToTheServerAndShowsItsRefusalsInItsOwnWords) {
    writeConfig("max_upload_mb = 1\n");
    const auto server = start();
    EXPECT_EQ(submit(server->port(), Crashes::get().segv), L"");
    const auto kept = filesUnder(state() + "/packs");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), readFile(dir.file("submitted.pack")));
    EXPECT_EQ(field(processed(1), "unique"), "\"inspected\"");

    // Over max_upload_mb: faultpost's error box names the server's reason.
    Crash large = Crashes::get().segv;
    large.dump = dir.file("large.dmp");
    // Bytes that do not compress, so the PACK file grows with them.
    std::mt19937 random(7);
    // 2 << 20 is 2 MiB of pseudo-random bytes from a fixed seed; they do not compress, so the pack
    // stays over the 1 MB limit.
    std::string noise(2 << 20, '\0');
    for (auto& byte : noise)
        byte = static_cast<char>(random());
    writeFile(large.dump, readFile(Crashes::get().segv.dump) + noise);
    EXPECT_EQ(submit(server->port(), large),
              L"ERROR(uploading report) The report is larger than the report server accepts (1 "
              L"MB), contact customer support.");
    // Still the one earlier file: the refused upload stored nothing.
    EXPECT_EQ(filesUnder(state() + "/packs").size(), 1u);
}

TEST_F(ReportServer, EveryBadRequestGetsItsFaultAndLeavesNothing) {
    writeConfig("max_upload_mb = 1\n");
    const auto server = start();
    const auto body = [&](const std::string& name, const std::string& param,
                          const std::string& method = "ostrelcommunity.uploadQualityReport") {
        // Writes an XML-RPC methodCall with a single parameter to a file and returns its path; the
        // method defaults to the upload method.
        writeFile(dir.file(name), "<?xml version=\"1.0\"?><methodCall><methodName>" + method +
                                      "</methodName><params><param><value>" + param +
                                      "</value></param></params></methodCall>");
        return dir.file(name);
    };
    // A PACK header and secret, then more than max_upload_mb of payload.
    std::string large = "UEFDSwAAgAAAAA" + std::string(1500 * 1024, 'A');
    // Each case differs from a valid call in one way; an empty path means the client's default
    // path, any other path is passed as its extra argument.
    const struct {
        const char* what;
        std::string body;
        std::string path;
        Refusal refusal;
    } cases[] = {
        {"another path", body("a", "<string>UEFDSw==</string>"), "/upload", Refusal::UnknownPath},
        {"another method", body("b", "<string>UEFDSw==</string>", "system.listMethods"), "",
         Refusal::UnknownMethod},
        {"an int", body("c", "<int>7</int>"), "", Refusal::WrongParameter},
        {"bad base64", body("d", "<string>UEFD#w==</string>"), "", Refusal::BadBase64},
        {"not a PACK file", body("e", "<string>aGVsbG8gd29ybGQ=</string>"), "", Refusal::NotPack},
        {"too large", body("f", "<string>" + large + "</string>"), "", Refusal::TooLarge},
        {"damaged XML", body("g", "<string>UEFDSw==</strin"), "", Refusal::DamagedRequest},
    };
    for (const auto& c : cases) {
        const std::string answer = client(server->port(), "raw", c.body, c.path.empty() ? "" : c.path);
        EXPECT_EQ(answer, "fault " + std::to_string(refusalFaultCode(c.refusal)) + " " +
                              refusalText(c.refusal, 1) + "\n")
            << c.what;
    }
    // After all seven refusals there is no pack file and no report 1.
    EXPECT_TRUE(filesUnder(state() + "/packs").empty());
    EXPECT_NE(reportJson(1).find("no report 1"), std::string::npos);
    // Only one case is not a PACK file, so that reason's counter is exactly 1.
    const std::string page = metrics(server->metricsPort());
    EXPECT_NE(page.find("ostrel_uploads_refused_total{reason=\"not_pack\"} 1\n"), std::string::npos)
        << page;
}

TEST_F(ReportServer, AnUploadBrokenOffLeavesNoFileAndNoRecord) {
    const std::string packFile = pack("r", Crashes::get().segv);
    const auto server = start();
    EXPECT_EQ(client(server->port(), "half", packFile), "dropped\n");
    // The client may return before the server notices the broken connection, so the log is polled
    // every 50 ms for up to 30 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(dir.file("server.log")).find("broken off") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(readFile(dir.file("server.log")).find("broken off"), std::string::npos);
    EXPECT_TRUE(filesUnder(state() + "/packs").empty());  // neither the file nor its temporary
    EXPECT_NE(reportJson(1).find("no report 1"), std::string::npos);
    EXPECT_EQ(client(server->port(), "xmlrpc", packFile), "answer 0\n");  // the retry goes through
}

// Four clients that send slowly start first; after 2 s a full upload must still be answered while
// every one of them is still pending.
TEST_F(ReportServer, ClientsTricklingBytesDoNotHoldUpAnUpload) {
    const std::string packFile = pack("r", Crashes::get().segv);
    const auto server = start();
    std::vector<std::future<std::string>> slow;
    for (int i = 0; i < 4; ++i)
        slow.push_back(std::async(std::launch::async, [&] { return client(server->port(), "trickle", "15"); }));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(client(server->port(), "xmlrpc", packFile), "answer 0\n");
    // The upload finished while every slow client was still sending.
    for (auto& s : slow)
        EXPECT_EQ(s.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Waits for each slow client to finish; their output is not checked.
    for (auto& s : slow)
        s.get();
}

// With max_uploads = 1 the trickling client holds the only slot, so the real upload gets the Busy
// fault; the trickling client is then expected to be dropped, after which a new upload succeeds.
TEST_F(ReportServer, BeyondMaxUploadsTheNextSenderIsToldToComeBack) {
    writeConfig("max_uploads = 1\n");
    const std::string packFile = pack("r", Crashes::get().segv);
    const auto server = start();
    auto slow = std::async(std::launch::async, [&] { return client(server->port(), "trickle", "6"); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(client(server->port(), "xmlrpc", packFile),
              "fault " + std::to_string(refusalFaultCode(Refusal::Busy)) + " " +
                  refusalText(Refusal::Busy, 0) + "\n");
    EXPECT_EQ(slow.get(), "dropped\n");
    EXPECT_EQ(client(server->port(), "xmlrpc", packFile), "answer 0\n");  // the slot is free again
}

// Reads the Threads: line of /proc/PID/status; substr(8) skips the label and stoi skips the tab.
// -1 when the file or line is missing.
int threadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

// How many sockets `pid` has open: a process forked after the listener started inherits its.
int socketsOf(pid_t pid) {
    // Counts fd links whose target starts with socket:; with the error_code overloads a vanished
    // process gives 0 and an unreadable link gives an empty path that does not count.
    int sockets = 0;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (fs::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

// The report server's one child (the worker supervisor) and its workers, once it has `count`
// of them, waiting at most `within`; empty workers when they never were that many.
struct WorkerTree {
    // Stays -1 when the server never had exactly one living child within the wait.
    pid_t supervisor = -1;
    std::vector<pid_t> workers;
};
// Polls every 100 ms for exactly one living child of the server holding exactly `count` living
// children; on timeout the workers are cleared, so callers test workers.empty().
WorkerTree waitForWorkers(pid_t server, std::size_t count, std::chrono::seconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    WorkerTree tree;
    while (std::chrono::steady_clock::now() < until) {
        const auto supervisors = ostrel::test::livingChildrenOf(server);
        if (supervisors.size() == 1) {
            tree.supervisor = supervisors.front();
            tree.workers = ostrel::test::livingChildrenOf(tree.supervisor);
            if (tree.workers.size() == count)
                return tree;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    tree.workers.clear();
    return tree;
}

// processReport forks without starting a new program, which is only safe in a process with one
// thread: the workers must be such processes, a killed one must come back, and stopping the
// server must leave none behind.
TEST_F(ReportServer, WorkersAreSingleThreadedProcessesRestartedWhenKilledAndGoneAfterStop) {
    // Two workers, so one can be killed while the supervisor keeps the other.
    writeConfig("", 2);
    auto server = start();
    const WorkerTree first = waitForWorkers(server->pid(), 2, std::chrono::seconds(20));
    ASSERT_EQ(first.workers.size(), 2u) << readFile(dir.file("server.log"));
    EXPECT_GT(threadsOf(server->pid()), 1);  // the listener's threads live in the server only
    EXPECT_GT(socketsOf(server->pid()), 0);
    // Forked before the listener or any thread existed: one thread, no inherited socket.
    for (const pid_t pid : {first.supervisor, first.workers[0], first.workers[1]}) {
        EXPECT_EQ(threadsOf(pid), 1) << pid;
        EXPECT_EQ(socketsOf(pid), 0) << pid;
    }
    // Uploads (the server's threads) go before processing (the workers) for the CPU.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(server->pid())), 0);
    // Workers must run at the nice value kWorkerNiceBelowReceiving while the server stays at 0.
    for (const pid_t worker : first.workers)
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(worker)), kWorkerNiceBelowReceiving)
            << worker;

    ASSERT_EQ(::kill(first.workers.front(), SIGKILL), 0);
    WorkerTree again;
    // Up to 100 waits of at most 1 s each, until two workers are seen and neither is the killed
    // pid.
    for (int attempt = 0; attempt < 100 && again.workers.empty(); ++attempt) {
        again = waitForWorkers(server->pid(), 2, std::chrono::seconds(1));
        if (std::find(again.workers.begin(), again.workers.end(), first.workers.front()) !=
            again.workers.end())
            again.workers.clear();  // not yet reaped
    }
    ASSERT_EQ(again.workers.size(), 2u) << readFile(dir.file("server.log"));
    // The same supervisor pid means only the worker was replaced, not the whole tree.
    EXPECT_EQ(again.supervisor, first.supervisor);
    for (const pid_t worker : again.workers)
        EXPECT_EQ(threadsOf(worker), 1) << worker;
    EXPECT_NE(readFile(dir.file("server.log")).find("ended unexpectedly: killed by signal 9"),
              std::string::npos);

    // Uploads while the workers run are still processed.
    ASSERT_EQ(client(server->port(), "xmlrpc", pack("r", Crashes::get().segv)), "answer 0\n");
    EXPECT_EQ(field(processed(1), "outcome"), "\"verified\"") << readFile(dir.file("server.log"));

    server.reset();  // SIGTERM, as systemctl stop sends
    // kill with signal 0 must fail with ESRCH; success or any other errno leaves the process
    // possibly alive.
    for (const pid_t pid : {again.supervisor, again.workers[0], again.workers[1]})
        EXPECT_FALSE(::kill(pid, 0) == 0 || errno != ESRCH) << pid << " outlived the server";

    // `process` runs the same worker processes until the queue is empty.
    EXPECT_EQ(serverCommand(config, "reprocess --all"), "queued 1 reports again\n");
    // serverCommand blocks until the command exits, so `process` must stop by itself once the one
    // requeued report is done.
    const std::string processing = serverCommand(config, "process");
    EXPECT_NE(processing.find("processed 1 reports: 1 verified, 0 rejected, 0 failed\n"),
              std::string::npos)
        << processing;
}

// kill9 gives the server no chance to finish; the restarted server must process the stored report,
// and the group count must be 1, not 2.
TEST_F(ReportServer, AReportStoredWhenTheServerWasKilledIsProcessedOnceAfterTheRestart) {
    const std::string packFile = pack("r", Crashes::get().segv);
    {
        auto server = start();
        ASSERT_EQ(client(server->port(), "xmlrpc", packFile), "answer 0\n");
        server->kill9();  // stored; queued or half processed
    }
    EXPECT_EQ(filesUnder(state() + "/packs").size(), 1u);
    const auto server = start();
    const std::string json = processed(1);
    EXPECT_EQ(field(json, "outcome"), "\"verified\"") << json << readFile(dir.file("server.log"));
    const std::string groups = serverCommand(config, "groups --json");
    EXPECT_NE(groups.find("\"count\":1,"), std::string::npos) << groups;
}

TEST_F(ReportServer, EqualCrashesMakeOneGroupAndADifferentCrashAnother) {
    const Crashes& crashes = Crashes::get();
    const std::string first = pack("a", crashes.segv), second = pack("b", crashes.segvAgain),
                      other = pack("c", crashes.fpe);
    const auto server = start();
    for (const auto& file : {first, second, other})
        ASSERT_EQ(client(server->port(), "xmlrpc", file), "answer 0\n");
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(field(processed(id), "outcome"), "\"verified\"") << reportJson(id);
    const std::string groups = serverCommand(config, "groups --json");
    // Captures each group's signature and count in output order; the test expects the two-report
    // group first.
    const std::regex group("\\{\"signature\":\"([0-9a-f]+)\",\"count\":([0-9]+),");
    std::vector<std::pair<std::string, std::string>> found;
    for (std::sregex_iterator it(groups.begin(), groups.end(), group), end; it != end; ++it)
        found.emplace_back((*it)[1], (*it)[2]);
    ASSERT_EQ(found.size(), 2u) << groups;
    EXPECT_EQ(found[0].second, "2");
    EXPECT_EQ(found[1].second, "1");
    EXPECT_NE(groups.find("\"reports\":[1,2]"), std::string::npos) << groups;
    EXPECT_NE(groups.find("level2 (stack_sample+0x"), std::string::npos) << groups;
    // The text form names the same groups.
    const std::string text = serverCommand(config, "groups");
    // The text form must show the same signature followed by an indented count of 2.
    EXPECT_NE(text.find("group " + found[0].first + "\n  count: 2"), std::string::npos) << text;
}

// A rejected report is still answered 0, since the check happens during processing, and it is
// never grouped.
TEST_F(ReportServer, TamperedAndForeignReportsAreRejectedWithTheirReason) {
    const Crashes& crashes = Crashes::get();
    std::string bytes = readFile(pack("good", crashes.segv));
    // Flipping the low bit of the middle byte damages the pack without changing its size.
    bytes[bytes.size() / 2] ^= 0x01;
    writeFile(dir.file("tampered.pack"), bytes);
    // Packed for the 2048-bit key, whose private half this server's settings do not hold.
    const std::string foreign = pack("foreign", crashes.segv, keys.server2048.publicPem);
    const auto server = start();
    ASSERT_EQ(client(server->port(), "xmlrpc", dir.file("tampered.pack")), "answer 0\n");
    ASSERT_EQ(client(server->port(), "xmlrpc", foreign), "answer 0\n");
    const std::string tampered = processed(1), wrongKey = processed(2);
    EXPECT_EQ(field(tampered, "outcome"), "\"rejected\"") << tampered;
    EXPECT_EQ(field(wrongKey, "outcome"), "\"rejected\"") << wrongKey;
    EXPECT_NE(field(wrongKey, "reason").find("wrong server key"), std::string::npos) << wrongKey;
    EXPECT_EQ(serverCommand(config, "groups --json"), "[]\n");  // never grouped
    EXPECT_NE(serverCommand(config, "report 2").find("outcome: rejected: wrong server key"),
              std::string::npos);
}

// Several machines' roles as processes on this one: receivers (`serve --receive-only`) and
// workers (`process --follow`) share one PostgreSQL database and the state folder.
class ScaleOut : public ReportServer {
  protected:
    // Rewrites the whole settings file, defaults included, with a shared database and lease
    // length; it must run before any process starts.
    void useDatabase(const std::string& uri, unsigned leaseSeconds) {
        database = uri;
        writeConfig("database = " + uri + "\nlease_seconds = " + std::to_string(leaseSeconds) + "\n");
    }

    // Each pack call makes new bytes, so `count` files become `count` separate reports, not
    // duplicates.
    std::vector<std::string> packs(const std::string& name, int count, const Crash& crash) {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i)
            files.push_back(pack(name + std::to_string(i), crash));
        return files;
    }

    // All receivers append to receivers.log; each searches only what was written after its own
    // start, so the second does not read the first's ports.
    std::unique_ptr<ServerProcess> receiver() {
        return std::make_unique<ServerProcess>(config, dir.file("receivers.log"),
                                               std::vector<std::string>{"--receive-only"});
    }
    // Each worker has its own log, found again by index in processedIds and in failure messages.
    std::unique_ptr<CommandProcess> worker(int index) {
        return std::make_unique<CommandProcess>(config, workerLog(index),
                                                std::vector<std::string>{"process", "--follow"});
    }
    std::string workerLog(int index) const {
        return dir.file("worker" + std::to_string(index) + ".log");
    }

    // Uploads `files` from `ports.size()` parallel clients, client i sending every
    // ports.size()-th file to ports[i]; one line per file: "PATH answer 0", "PATH fault ...".
    std::vector<std::string> uploadAll(const std::vector<std::string>& files,
                                       const std::vector<int>& ports) {
        std::vector<std::future<std::string>> clients;
        for (std::size_t c = 0; c < ports.size(); ++c) {
            std::string list;
            // Client c gets every ports.size()-th file from index c, e.g. 200 files over four
            // ports give client 0 files 0, 4, 8 and so on, 50 each.
            for (std::size_t i = c; i < files.size(); i += ports.size())
                list += files[i] + "\n";
            const std::string listFile = dir.file("list" + std::to_string(c));
            writeFile(listFile, list);
            // Port and list path are captured by value so each task keeps its own; this is
            // captured for client().
            clients.push_back(std::async(std::launch::async, [this, port = ports[c], listFile] {
                return client(port, "list", listFile);
            }));
        }
        std::vector<std::string> lines;
        // Lines come back grouped by client, not in upload order; each get() blocks until that
        // client ends.
        for (auto& c : clients) {
            std::istringstream text(c.get());
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
        }
        return lines;
    }

    // Waits (bounded) until `verified` reports are verified; returns the counts then.
    QueueCounts waitForVerified(std::int64_t verified, std::chrono::seconds bound) {
        // Reads the counts from the database itself every 200 ms; on timeout the last counts are
        // returned so the caller's expectation shows how far it got.
        PostgresStore store(database);
        const auto until = std::chrono::steady_clock::now() + bound;
        QueueCounts counts = store.counts();
        while (counts.verified < verified && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            counts = store.counts();
        }
        return counts;
    }

    // How often each report id was logged as processed, over every worker's log.
    std::map<std::int64_t, int> processedIds(int workers) {
        std::map<std::int64_t, int> seen;
        // Matches worker log lines such as report 17 verified; an id logged twice counts 2.
        const std::regex done("report ([0-9]+) (verified|rejected|failed)");
        for (int w = 0; w < workers; ++w) {
            const std::string log = readFile(workerLog(w));
            for (std::sregex_iterator it(log.begin(), log.end(), done), end; it != end; ++it)
                ++seen[std::stoll((*it)[1])];
        }
        return seen;
    }

    std::string database;
};

TEST_F(ScaleOut, TwoReceiversAndThreeWorkersStoreAndProcessEachUploadOnce) {
    constexpr int kUploads = 200;
    useDatabase(ostrel::server::testing::migratedPostgresDatabase(), 60);
    const auto files = packs("u", kUploads, Crashes::get().segv);
    const auto first = receiver();
    const auto second = receiver();
    std::vector<std::unique_ptr<CommandProcess>> workers;
    for (int w = 0; w < 3; ++w)
        workers.push_back(worker(w));

    // Four clients, two on each receiver.
    const auto answers = uploadAll(files, {first->port(), second->port(), first->port(),
                                           second->port()});
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kUploads));
    for (const auto& line : answers)
        ASSERT_NE(line.find(" answer 0"), std::string::npos) << line;
    const QueueCounts counts = waitForVerified(kUploads, std::chrono::seconds(150));
    EXPECT_EQ(counts.verified, kUploads) << readFile(workerLog(0));
    // Every report ended verified, none left in any other state.
    EXPECT_EQ(counts.queued + counts.processing + counts.rejected + counts.failed, 0);
    const auto groups = PostgresStore(database).groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, kUploads);
    // Each report was processed by exactly one worker, once.
    const auto seen = processedIds(3);
    // 200 distinct ids across the three logs, each logged once.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kUploads));
    for (const auto& [id, times] : seen)
        EXPECT_EQ(times, 1) << "report " << id;
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(readFile(workerLog(w)).find("not recorded"), std::string::npos);
    EXPECT_EQ(filesUnder(state() + "/packs").size(), static_cast<std::size_t>(kUploads));
}

TEST_F(ScaleOut, AReportOfAWorkerKilledMidwayGoesToAnotherAfterItsLease) {
    // A 2 s lease lets the second worker take the report soon after the first dies.
    useDatabase(ostrel::server::testing::migratedPostgresDatabase(), 2);
    // A crash carrying heap: a dump large enough that its processing takes a while.
    const Crash heavy = packtest::captureCrash(CAPTURE_CRASH, dir.file("heavy"), STACK_SAMPLE,
                                               "segv 48");
    const std::string file = pack("heavy", heavy);
    const auto server = receiver();
    auto doomed = worker(0);
    ASSERT_EQ(client(server->port(), "xmlrpc", file), "answer 0\n");
    PostgresStore store(database);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms until a worker claims the report; the heavy dump keeps it in Processing
    // long enough to kill the worker midway.
    while (store.report(1)->state == ReportState::Queued && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(store.report(1)->state, ReportState::Processing) << readFile(workerLog(0));
    doomed->kill9();  // the machine is gone: its worker processes die with it

    const auto heir = worker(1);
    EXPECT_EQ(waitForVerified(1, std::chrono::seconds(60)).verified, 1) << readFile(workerLog(1));
    // processedIds(1) reads worker0.log only, processedIds(2) reads both, so report 1 must appear
    // in worker1.log alone.
    EXPECT_EQ(processedIds(1)[1], 0) << "the killed worker finished it after all";
    EXPECT_EQ(processedIds(2)[1], 1) << readFile(workerLog(1));
    EXPECT_EQ(PostgresStore(database).groups().at(0).count, 1);
}

TEST_F(ScaleOut, ADatabaseRestartLosesNoUploadThatWasAnsweredAndWorkersCarryOn) {
    constexpr int kUploads = 30;
    // Inside the test cluster's folder, whose cleanup also ends a cluster a crashed run left.
    const std::string cluster = ostrel::server::testing::testClusterSocketDir() + "/restart-" +
                                std::to_string(::getpid());
    // The cluster script lives next to this test folder; it takes start, stop and restart with a
    // folder.
    const std::string script = std::string(OSTREL_SERVER_TESTS_DIR) + "/../server_pg/pg_cluster.sh";
    ASSERT_EQ(fptest::run(script + " start " + shellQuote(cluster)), 0);
    // The destructor stops the cluster when the test leaves this scope, also after a failed ASSERT
    // returns early.
    struct Stop {
        std::string command;
        ~Stop() { fptest::run(command); }
    } stop{script + " stop " + shellQuote(cluster)};
    // Connects through the Unix socket in the cluster folder as user ostrel.
    const std::string uri = "postgresql:///postgres?host=" + cluster + "&user=ostrel";
    PostgresStore::migrate(uri);
    useDatabase(uri, 60);
    const auto files = packs("r", kUploads, Crashes::get().segv);
    const auto first = receiver();
    const auto second = receiver();
    std::vector<std::unique_ptr<CommandProcess>> workers;
    for (int w = 0; w < 2; ++w)
        workers.push_back(worker(w));

    // Restarts the database 800 ms into the uploads so some arrive while it is down.
    auto restart = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return fptest::run(script + " restart " + shellQuote(cluster));
    });
    const auto answers = uploadAll(files, {first->port(), second->port()});
    ASSERT_EQ(restart.get(), 0);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kUploads));

    // Every upload answered with success is stored; the others were told to come back.
    const std::string busy = " fault " + std::to_string(refusalFaultCode(Refusal::Busy)) + " " +
                             refusalText(Refusal::Busy, 0);
    std::vector<std::string> again;
    int accepted = 0;
    for (const auto& line : answers) {
        // Each line begins with the file path up to the first space; any line that is not a
        // success must be exactly the Busy fault after it.
        const std::string path = line.substr(0, line.find(' '));
        if (line.find(" answer 0") != std::string::npos)
            ++accepted;
        else {
            EXPECT_EQ(line.substr(path.size()), busy) << line;
            again.push_back(path);
        }
    }
    PostgresStore store(uri);
    const QueueCounts afterRestart = store.counts();
    // At least every upload answered with success must be in the store; more is allowed.
    EXPECT_GE(afterRestart.queued + afterRestart.processing + afterRestart.verified, accepted);

    // The senders told to come back do so; then every report is stored once and processed.
    for (const auto& line : uploadAll(again, {first->port()}))
        EXPECT_NE(line.find(" answer 0"), std::string::npos) << line;
    // The senders told to come back retry through a single client on the first receiver, then all
    // kUploads must be verified.
    const QueueCounts counts = waitForVerified(kUploads, std::chrono::seconds(90));
    EXPECT_EQ(counts.verified, kUploads) << readFile(workerLog(0)) << readFile(workerLog(1));
    EXPECT_EQ(filesUnder(state() + "/packs").size(), static_cast<std::size_t>(kUploads));
    // Records how many uploads were answered during the restart as a property in the test's result
    // output.
    RecordProperty("answered_during_restart", accepted);
}

}  // namespace
