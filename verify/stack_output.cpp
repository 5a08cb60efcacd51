/*
 * Turns a verified package and its stacks into output: printStacks writes a readable listing for
 * an operator, printJson writes one JSON object. Both build their lines with small helpers; the
 * JSON is assembled by string concatenation with every text value passed through quoted. printJson
 * always states "verified": true, and when stacks are requested it adds either the stack report or
 * the stack error.
 */
#include "verify/stack_output.h"

#include "platform/text/utf.h"

namespace ostrel::verify {

namespace {

// Zero-padded to 16 digits so addresses line up in columns: 0x1234 becomes "0x0000000000001234".
std::string hex16(std::uint64_t value) {
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Unpadded form for offsets: 0x1234 stays "0x1234".
std::string hexShort(std::uint64_t value) {
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The code name and the fault address are added only when present, so a signal named N with code 2
// and neither of them gives just "N, code 2".
std::string signalLine(const CrashSignal& signal) {
    std::string line = signal.name + ", code " + std::to_string(signal.code);
    if (!signal.codeName.empty())
        line += " (" + signal.codeName + ")";
    if (signal.address)
        line += ", address " + hex16(*signal.address);
    return line;
}

std::string frameLine(const StackFrame& frame) {
    // Numbers below 10 get an extra space so one- and two-digit frames align: "#3  " and "#12 ".
    std::string line = "  #" + std::to_string(frame.number) + (frame.number < 10 ? "  " : " ") +
                       hex16(frame.address);
    if (frame.signalTrampoline)
        line += "  <signal handler called>";
    if (!frame.module.empty())
        line += "  " + frame.module + "+" + hexShort(frame.moduleOffset);
    else
        line += "  ??";
    if (!frame.function.empty())
        line += "  " + frame.function + "+" + hexShort(frame.functionOffset);
    return line;
}

// A JSON string: the text as UTF-8 (invalid bytes replaced), quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& text) {
    // Decoding and re-encoding replaces invalid UTF-8 before escaping, so the output stays valid
    // JSON text.
    const std::string utf8 = ostrel::text::toUtf8(ostrel::text::fromUtf8(text));
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Module and function keys are left out when empty; addresses and offsets are written as hex
// strings, not JSON numbers.
std::string jsonFrame(const StackFrame& frame) {
    std::string json = "{\"number\": " + std::to_string(frame.number) +
                       ", \"address\": " + quoted(hex16(frame.address));
    if (!frame.module.empty())
        json += ", \"module\": " + quoted(frame.module) +
                ", \"module_offset\": " + quoted(hexShort(frame.moduleOffset));
    if (!frame.function.empty())
        json += ", \"function\": " + quoted(frame.function) +
                ", \"function_offset\": " + quoted(hexShort(frame.functionOffset));
    if (frame.signalTrampoline)
        json += ", \"signal_trampoline\": true";
    return json + "}";
}

// Indented to sit inside printJson's top-level object; a missing fault address is written as null.
std::string jsonStacks(const StackReport& report) {
    const CrashSignal& signal = report.signal;
    std::string json =
        "{\n    \"dump\": " + quoted(report.dumpName) +
        ",\n    \"module_map\": " + quoted(report.moduleMapName) +
        ",\n    \"dump_truncated\": " + (report.dumpTruncated ? "true" : "false") +
        ",\n    \"signal\": {\"number\": " + std::to_string(signal.number) +
        ", \"name\": " + quoted(signal.name) + ", \"code\": " + std::to_string(signal.code) +
        ", \"code_name\": " + quoted(signal.codeName) +
        ", \"address\": " + (signal.address ? quoted(hex16(*signal.address)) : "null") +
        "},\n    \"threads\": [";
    // Every thread after the first is preceded by a comma; frames below follow the same rule.
    for (std::size_t t = 0; t < report.threads.size(); ++t) {
        const ThreadStack& thread = report.threads[t];
        json += std::string(t == 0 ? "" : ",") + "\n      {\"tid\": " + std::to_string(thread.tid) +
                ", \"crashed\": " + (thread.crashed ? "true" : "false");
        if (!thread.unwindError.empty())
            json += ", \"unwind_error\": " + quoted(thread.unwindError);
        json += ", \"frames\": [";
        for (std::size_t f = 0; f < thread.frames.size(); ++f)
            json += std::string(f == 0 ? "" : ",") + "\n        " + jsonFrame(thread.frames[f]);
        json += "]}";
    }
    return json + "],\n    \"signature\": " + quoted(report.signature) + "\n  }";
}

}  // namespace

// The signal line is printed only on threads marked crashed.
void printStacks(std::FILE* out, const StackReport& report) {
    std::fprintf(out, "stack:       %s (module map %s)\n", report.dumpName.c_str(),
                 report.moduleMapName.c_str());
    if (report.dumpTruncated)
        std::fprintf(out,
                     "note:        the dump was cut at its size limit; stacks may end early\n");
    for (const auto& thread : report.threads) {
        std::fprintf(out, "thread %lld", static_cast<long long>(thread.tid));
        if (thread.crashed)
            std::fprintf(out, " crashed: %s", signalLine(report.signal).c_str());
        std::fprintf(out, "\n");
        for (const auto& frame : thread.frames)
            std::fprintf(out, "%s\n", frameLine(frame).c_str());
        // A thread whose unwind failed shows its reason after any frames it has.
        if (!thread.unwindError.empty())
            std::fprintf(out, "  (no frames: %s)\n", thread.unwindError.c_str());
    }
    std::fprintf(out, "signature: %s\n", report.signature.c_str());
}

// Without withStacks, neither a stack nor a stack_error key is written.
void printJson(std::FILE* out, const std::string& packPath, const PackageStacks& inspected,
               bool withStacks) {
    const InspectResult& r = inspected.verified;
    std::string json = "{\n  \"pack\": " + quoted(packPath) + ",\n  \"verified\": true" +
                       ",\n  \"secret_length\": " + std::to_string(r.secretLength) +
                       ",\n  \"payload_length\": " + std::to_string(r.payloadLength) +
                       ",\n  \"unique\": " + quoted(r.unique) + ",\n  \"lk\": " + quoted(r.lk) +
                       ",\n  \"product\": " + quoted(r.product) + ",\n  \"files\": [";
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const InspectedFile& f = r.files[i];
        json += std::string(i == 0 ? "" : ",") + "\n    {\"name\": " + quoted(f.name) +
                ", \"sha1\": " + quoted(f.hash) + ", \"size\": " + std::to_string(f.size);
        if (!f.extractedTo.empty())
            json += ", \"extracted_to\": " + quoted(f.extractedTo);
        json += "}";
    }
    json += "]";
    // An empty stackError means the stacks were read; otherwise only the reason is written.
    if (withStacks && inspected.stackError.empty())
        json += ",\n  \"stack\": " + jsonStacks(inspected.stacks);
    else if (withStacks)
        json += ",\n  \"stack_error\": " + quoted(inspected.stackError);
    // The closing brace ends the top-level object opened in the first string.
    std::fprintf(out, "%s\n}\n", json.c_str());
}

}  // namespace ostrel::verify
