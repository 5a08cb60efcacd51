// One stored report, processed: the PACK file is decrypted and verified against its signed
// catalog, its files are unpacked, the dump's threads are unwound and named from the symbol
// sources, and the crash signature is computed. Everything that reads the report runs in a
// child process under CPU-time, address-space and wall-clock bounds, so a hostile or broken
// report ends as a Failed result and the caller (a server worker) goes on with the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/process/process_error.h"
#include "server/process/verification.h"

namespace ostrel::server {

// The keys that open and prove a PACK file: all of them are files, never the secrets themselves.
struct ProcessKeys {
    std::string serverKey;                // PEM private key of this report server
    std::string serverKeyPassphraseFile;  // first line is the key's pass phrase; empty: none
    std::string productKey;               // PEM public key that signs every catalog
    std::string cipherIvHex;              // 16 hex digits; empty: the IV faultpost is built with
};

struct SymbolSources {
    // A folder in the layout `packinspect --symbols` reads (".build-id/xx/rest[.debug]", or a
    // module under its own name); empty: none.
    std::string symbolsDir;
    // debuginfod servers asked by build-id after the local folders; empty: none.
    std::vector<std::string> debuginfodUrls;
    // The debuginfod client's cache; required with debuginfodUrls (never the caller's $HOME).
    std::string debuginfodCacheDir;
    // One answer from a debuginfod server, connecting included, must arrive within this.
    unsigned debuginfodTimeoutSeconds = 30;
    // The largest symbol file taken from a debuginfod server.
    std::uint64_t debuginfodMaxBytes = 1ull << 30;
};

struct ProcessRequest {
    std::string packPath;
    ProcessKeys keys;
    ReaderLimits limits;  // package, module map and walk bounds; the walk bounds bound each child
    SymbolSources symbols;
    // Where the report's files are unpacked: created (0700) when missing, its parent must exist.
    // Files are created 0600 and never over an existing file: an entry whose name is taken gets
    // a numbered suffix, so a report processed again wants a fresh folder.
    std::string outputDir;
};

enum class Outcome {
    Verified,  // authentic: catalog signed by the product key, every file matches its digest
    Rejected,  // not authentic (tampered, wrong server key, bad signature); files kept, if any
    Failed,    // could not be finished: a bound, a broken dump, a server-side fault
};

// "verified", "rejected", "failed".
const char* outcomeName(Outcome outcome);

struct ReportFile {
    std::string name;  // as listed in the catalog
    std::uint64_t size = 0;
    std::string sha1;  // lower-case hex, the catalog's digest
    std::string path;  // where it was unpacked; empty when it was not
};

struct CrashReason {
    int signal = 0;
    std::string signalName;  // "SIGSEGV"
    int code = 0;
    std::string codeName;                  // "SEGV_MAPERR"; empty when unknown
    std::optional<std::uint64_t> address;  // only for faults the kernel raised
};

struct Frame {
    unsigned number = 0;
    std::uint64_t address = 0;
    std::string module;  // base name; empty when no module covers the address
    std::uint64_t moduleOffset = 0;
    std::string function;  // empty when no symbols were found
    std::uint64_t functionOffset = 0;
    std::string sourceFile;   // empty when the symbols have no line table for it
    unsigned sourceLine = 0;  // 0: unknown
    bool signalTrampoline = false;
};

struct Thread {
    std::int64_t tid = 0;
    bool crashed = false;
    std::vector<Frame> frames;
    std::string unwindError;  // why no frame could be found, when none was
};

enum class SymbolStatus {
    Found,    // a symbol file was found and names the module's functions
    Missing,  // a frame lies in the module, but no symbol file was found for it
    Unused,   // no frame lies in the module: its symbols were not looked for
};

// "found", "missing", "unused".
const char* symbolStatusName(SymbolStatus status);

struct Module {
    std::string path;  // as the crashed machine named it
    std::string buildId;
    SymbolStatus symbols = SymbolStatus::Unused;
};

struct ProcessResult {
    Outcome outcome = Outcome::Failed;
    std::string reason;  // one line for the operator; empty when Verified

    // Set once the catalog verified (and for a Failed report whose stacks could not be read).
    std::string unique;
    std::string lk;
    std::string product;
    std::vector<ReportFile> files;

    // Set when the stacks could be read.
    CrashReason crash;
    std::vector<Thread> threads;  // the crashing thread first
    std::vector<Module> modules;
    bool dumpTruncated = false;  // memory missing from the dump: stacks may be cut short
    std::string signature;       // as `packinspect --stack` prints it; empty without stacks
};

// Never throws for anything the report holds, nor for a missing key, symbol source or child
// process: every failure is a result the caller can record (std::bad_alloc aside).
// The child is forked without a new program: a lock that another thread of the caller holds at
// that moment (OpenSSL's, SQLite's, the allocator's, a listener's) stays held in the child, whose
// work then waits until the wall-clock bound fails the report. Call it only from a process with
// a single thread; the report server's workers are such processes (server/workers).
ProcessResult processReport(const ProcessRequest& request);

// A self-delimiting byte form of a result (length-prefixed fields), for a store or a pipe.
// parseResult raises ProcessError (ProcessErrorCode::Damaged) on bytes it did not write.
std::string serializeResult(const ProcessResult& result);
ProcessResult parseResult(std::string_view bytes);

}  // namespace ostrel::server
