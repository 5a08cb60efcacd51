/*
 * Serialises a ModuleMap into the XML that parseModuleMap reads. Writer only appends markup to one
 * string, and the write* helpers emit each element with fixed indentation. Every attribute value
 * and the text of each argument is escaped. moduleMapXml writes the root with its version, then
 * the process, signal, dump and modules, sorting the modules by first mapping address through
 * pointers.
 */
#include "formats/module_map_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "formats/module_map_format.h"
#include "platform/text/xml_escape.h"

namespace ostrel::formats::module_map {
namespace {

// Text from the crashed process (any bytes) made safe for an attribute or element.
std::string escapeXml(std::string_view bytes) {
    return text::escapeXml(bytes, text::XmlEscape::AnyBytes);
}

// "%016" gives "0x" and exactly 16 digits, 18 characters plus NUL, which fits the 24 bytes and is
// the longest form the reader's hex() accepts: 0x4005d0 becomes "0x00000000004005d0".
std::string hex64(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

class Writer {
  public:
    void open(const char* name) { out_ += std::string("<") + name; }
    // attribute() escapes its value while text() writes verbatim, so callers pass text() only
    // fixed markup or already escaped text.
    void attribute(const char* name, std::string_view value) {
        out_ += std::string(" ") + name + "=\"" + escapeXml(value) + "\"";
    }
    void endOpen() { out_ += ">"; }
    void endEmpty() { out_ += "/>"; }
    void close(const char* name) { out_ += std::string("</") + name + ">"; }
    void text(std::string_view raw) { out_ += raw; }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

void writeProcess(Writer& w, const CrashedProcess& p) {
    w.text("  ");
    w.open(kProcess);
    w.attribute(kPidAttr, std::to_string(p.pid));
    w.attribute(kUidAttr, std::to_string(p.uid));
    w.attribute(kExecutableAttr, p.executable);
    w.attribute(kTimeAttr, p.timeUtc);
    w.attribute(kKernelAttr, p.kernelRelease);
    w.endOpen();
    w.text("\n");
    for (const std::string& arg : p.arguments) {
        w.text("    ");
        w.open(kArg);
        w.endOpen();
        // Escaped here because text() adds bytes unchanged.
        w.text(escapeXml(arg));
        w.close(kArg);
        w.text("\n");
    }
    w.text("  ");
    w.close(kProcess);
    w.text("\n");
}

void writeSignal(Writer& w, const CrashSignal& s) {
    w.text("  ");
    w.open(kSignal);
    w.attribute(kNumberAttr, std::to_string(s.number));
    w.attribute(kNameAttr, s.name);
    w.attribute(kCodeAttr, std::to_string(s.code));
    w.attribute(kAddressAttr, hex64(s.address));
    w.attribute(kThreadAttr, std::to_string(s.thread));
    w.endEmpty();
    w.text("\n");
}

void writeModule(Writer& w, const Module& m) {
    w.text("    ");
    w.open(kModule);
    w.attribute(kPathAttr, m.path);
    w.attribute(kBuildIdAttr, m.buildId);
    w.endOpen();
    w.text("\n");
    for (const MappingRange& r : m.mappings) {
        w.text("      ");
        w.open(kMapping);
        w.attribute(kStartAttr, hex64(r.start));
        w.attribute(kEndAttr, hex64(r.end));
        w.attribute(kOffsetAttr, hex64(r.offset));
        w.attribute(kPermsAttr, r.perms);
        w.endEmpty();
        w.text("\n");
    }
    w.text("    ");
    w.close(kModule);
    w.text("\n");
}

std::uint64_t firstAddress(const Module& m) {
    // A module with no mappings sorts after all others.
    return m.mappings.empty() ? UINT64_MAX : m.mappings.front().start;
}

}  // namespace

std::string moduleMapXml(const ModuleMap& map) {
    Writer w;
    w.text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    w.open(kRoot);
    w.attribute(kVersionAttr, std::to_string(kVersion));
    w.endOpen();
    w.text("\n");
    writeProcess(w, map.process);
    writeSignal(w, map.signal);
    w.text("  ");
    w.open(kDump);
    w.attribute(kFileAttr, map.dumpFile);
    // The reader takes exactly "true" as true.
    w.attribute(kTruncatedAttr, map.truncated ? "true" : "false");
    w.endEmpty();
    w.text("\n  ");
    w.open(kModules);
    w.endOpen();
    w.text("\n");
    // Pointers let the sort move no Module; stable_sort keeps input order among equal first
    // addresses, including every mappingless module.
    std::vector<const Module*> ordered;
    for (const Module& m : map.modules)
        ordered.push_back(&m);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Module* a, const Module* b) {
        return firstAddress(*a) < firstAddress(*b);
    });
    for (const Module* m : ordered)
        writeModule(w, *m);
    w.text("  ");
    w.close(kModules);
    w.text("\n");
    w.close(kRoot);
    w.text("\n");
    return w.take();
}

}  // namespace ostrel::formats::module_map
