// The byte form of a ProcessResult: a version, then every field in a fixed order, numbers as
// 8 little-endian bytes, texts and lists with their length first. The reader checks each length
// against what is left, so damaged bytes end in an error, never in a large allocation.
#include <string_view>

#include "formats/byte_record.h"
#include "server/process/process_report.h"

namespace ostrel::server {

namespace {

constexpr std::uint64_t kVersion = 1;

[[noreturn]] void damaged() {
    throw ProcessError(ProcessErrorCode::Damaged, L"damaged processing result");
}

struct Damaged {
    [[noreturn]] void operator()() const { damaged(); }
};

using Writer = formats::ByteRecordWriter;
using Reader = formats::ByteRecordReader<Damaged>;

void writeFrame(Writer& w, const Frame& f) {
    w.number(f.number);
    w.number(f.address);
    w.text(f.module);
    w.number(f.moduleOffset);
    w.text(f.function);
    w.number(f.functionOffset);
    w.text(f.sourceFile);
    w.number(f.sourceLine);
    w.number(f.signalTrampoline);
}

Frame readFrame(Reader& r) {
    Frame f;
    f.number = static_cast<unsigned>(r.number());
    f.address = r.number();
    f.module = r.text();
    f.moduleOffset = r.number();
    f.function = r.text();
    f.functionOffset = r.number();
    f.sourceFile = r.text();
    f.sourceLine = static_cast<unsigned>(r.number());
    f.signalTrampoline = r.number() != 0;
    return f;
}

void writeCrash(Writer& w, const CrashReason& c) {
    w.number(static_cast<std::uint64_t>(static_cast<std::int64_t>(c.signal)));
    w.text(c.signalName);
    w.number(static_cast<std::uint64_t>(static_cast<std::int64_t>(c.code)));
    w.text(c.codeName);
    w.number(c.address.has_value());
    w.number(c.address.value_or(0));
}

CrashReason readCrash(Reader& r) {
    CrashReason c;
    c.signal = static_cast<int>(static_cast<std::int64_t>(r.number()));
    c.signalName = r.text();
    c.code = static_cast<int>(static_cast<std::int64_t>(r.number()));
    c.codeName = r.text();
    const bool hasAddress = r.number() != 0;
    const std::uint64_t address = r.number();
    if (hasAddress)
        c.address = address;
    return c;
}

}  // namespace

std::string serializeResult(const ProcessResult& result) {
    Writer w;
    w.number(kVersion);
    w.number(static_cast<std::uint64_t>(result.outcome));
    w.text(result.reason);
    w.text(result.unique);
    w.text(result.lk);
    w.text(result.product);
    w.number(result.files.size());
    for (const ReportFile& file : result.files) {
        w.text(file.name);
        w.number(file.size);
        w.text(file.sha1);
        w.text(file.path);
    }
    writeCrash(w, result.crash);
    w.number(result.threads.size());
    for (const Thread& thread : result.threads) {
        w.number(static_cast<std::uint64_t>(thread.tid));
        w.number(thread.crashed);
        w.text(thread.unwindError);
        w.number(thread.frames.size());
        for (const Frame& frame : thread.frames)
            writeFrame(w, frame);
    }
    w.number(result.modules.size());
    for (const Module& module : result.modules) {
        w.text(module.path);
        w.text(module.buildId);
        w.number(static_cast<std::uint64_t>(module.symbols));
    }
    w.number(result.dumpTruncated);
    w.text(result.signature);
    return w.take();
}

ProcessResult parseResult(std::string_view bytes) {
    Reader r(bytes);
    if (r.number() != kVersion)
        damaged();
    ProcessResult result;
    result.outcome = r.choice(Outcome::Failed);
    result.reason = r.text();
    result.unique = r.text();
    result.lk = r.text();
    result.product = r.text();
    result.files.resize(r.count());
    for (ReportFile& file : result.files) {
        file.name = r.text();
        file.size = r.number();
        file.sha1 = r.text();
        file.path = r.text();
    }
    result.crash = readCrash(r);
    result.threads.resize(r.count());
    for (Thread& thread : result.threads) {
        thread.tid = static_cast<std::int64_t>(r.number());
        thread.crashed = r.number() != 0;
        thread.unwindError = r.text();
        thread.frames.resize(r.count());
        for (Frame& frame : thread.frames)
            frame = readFrame(r);
    }
    result.modules.resize(r.count());
    for (Module& module : result.modules) {
        module.path = r.text();
        module.buildId = r.text();
        module.symbols = r.choice(SymbolStatus::Unused);
    }
    result.dumpTruncated = r.number() != 0;
    result.signature = r.text();
    if (!r.done())
        damaged();
    return result;
}

}  // namespace ostrel::server
