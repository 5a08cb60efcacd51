/*
 * Parses a module map's XML with expat into a ModuleMap and turns anything that does not fit the
 * expected shape into a FormatError. parseModuleMap creates the parser and hands it a MapBuilder
 * as user data. Element starts and ends are routed to that builder. MapBuilder tracks depth and
 * the stack of open element names to know where each element sits, and fills the map from the
 * attributes it knows. On the first problem it records a reason and halts expat with
 * XML_StopParser. After XML_Parse returns, parseModuleMap looks at the builder's error before
 * expat's own status and returns only a map that has a <signal>.
 */
#include "formats/module_map_reader.h"

#include <expat.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "formats/format_error.h"
#include "formats/module_map_format.h"
#include "platform/text/hex.h"

namespace ostrel::formats {

namespace {

namespace names = ostrel::formats::module_map;

// A real map lists a few hundred modules; these bounds only stop a hostile file.
constexpr int kMaxDepth = 16;
// Counted in hex digits, so a build-id of at most 64 bytes; the digit count must also be even (see
// buildId).
constexpr std::size_t kMaxBuildIdDigits = 128;

// Deleter for Parser, so the expat parser is freed on every way out of parseModuleMap, including
// the throws from malformed().
struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// Fills a ModuleMap from expat's element callbacks. depth_ counts open elements, with the root at
// 1, and path_ holds their names. An element is therefore recognised by depth and parent: <module>
// only at depth 3 under <modules>, and <mapping> only at depth 4 under <modules>/<module>. error_
// keeps the first reason, and once it is set start() ignores every further element.
class MapBuilder {
  public:
    MapBuilder(XML_Parser parser, const ModuleMapBounds& limits)
        : parser_(parser), limits_(limits) {}

    void start(const char* name, const char** attributes) {
        // Counted before the error check, so that end(), which always decrements, stays in step
        // with it.
        ++depth_;
        if (!error_.empty())
            return;
        if (depth_ > kMaxDepth)
            return stop("elements nested deeper than " + std::to_string(kMaxDepth));
        const std::string_view element = name;
        // A copy: the push below may move the strings of path_.
        const std::string parent = path_.empty() ? std::string() : path_.back();
        path_.push_back(std::string(element));
        if (depth_ == 1) {
            if (element != names::kRoot)
                return stop("the root element is <" + std::string(element) + ">, not <" +
                            names::kRoot + ">");
            // Compared as text with std::to_string(names::kVersion), so a leading zero, a sign or
            // spaces make the version unsupported.
            const char* version = find(attributes, names::kVersionAttr);
            if (version == nullptr || std::string_view(version) != std::to_string(names::kVersion))
                return stop(std::string("version ") + (version ? version : "(none)") +
                            " is not supported");
        } else if (depth_ == 2 && element == names::kProcess) {
            // Required: a missing or non-decimal pid stops the parse, and the 0 returned then is
            // discarded together with the map.
            map_.pid = decimal(attributes, names::kPidAttr, true);
            if (const char* exe = find(attributes, names::kExecutableAttr))
                map_.executable = exe;
        } else if (depth_ == 2 && element == names::kSignal) {
            MapSignal signal;
            // number and thread are required; code and address are optional and stay 0 when
            // absent.
            signal.number = static_cast<int>(decimal(attributes, names::kNumberAttr, true));
            signal.code = static_cast<int>(decimal(attributes, names::kCodeAttr, false));
            signal.address = hex(attributes, names::kAddressAttr, false);
            signal.thread = decimal(attributes, names::kThreadAttr, true);
            if (const char* n = find(attributes, names::kNameAttr))
                signal.name = n;
            // Setting the optional is what parseModuleMap later requires; a second <signal>
            // replaces the first.
            map_.signal = signal;
        } else if (depth_ == 2 && element == names::kDump) {
            if (const char* file = find(attributes, names::kFileAttr))
                map_.dumpFile = file;
            const char* truncated = find(attributes, names::kTruncatedAttr);
            // Only the exact text "true" counts; "TRUE" or "1" reads as false.
            map_.dumpTruncated = truncated != nullptr && std::string_view(truncated) == "true";
        } else if (depth_ == 3 && parent == names::kModules && element == names::kModule) {
            // Each module costs elfutils a scan of all before it: the count bounds the walk.
            if (map_.modules.size() >= limits_.maxModules)
                return tooLarge("too many modules (more than " +
                                std::to_string(limits_.maxModules) + ")");
            MappedModule module;
            const char* path = find(attributes, names::kPathAttr);
            // The path is required, while a missing build-id gives an empty string through
            // buildId().
            if (path == nullptr)
                return stop("a <module> without a path");
            module.path = path;
            module.buildId = buildId(attributes);
            map_.modules.push_back(std::move(module));
        } else if (depth_ == 4 && path_[1] == names::kModules && parent == names::kModule &&
                   element == names::kMapping) {
            // back() is the module of the enclosing <module>: reaching depth 4 under it means the
            // depth-3 branch either pushed it or set error_, which makes start() return early.
            if (map_.modules.back().mappings.size() >= limits_.maxMappingsPerModule)
                return tooLarge("too many mappings of " + map_.modules.back().path +
                                " (more than " + std::to_string(limits_.maxMappingsPerModule) +
                                ")");
            MappedRange range;
            range.start = hex(attributes, names::kStartAttr, true);
            range.end = hex(attributes, names::kEndAttr, true);
            range.offset = hex(attributes, names::kOffsetAttr, true);
            if (const char* perms = find(attributes, names::kPermsAttr))
                range.perms = perms;
            // Judged only when all three hex values parsed; after a failure the zeros returned
            // would trip this test, and the first reason is the one worth keeping.
            if (error_.empty() && range.start >= range.end)
                return stop("a mapping that ends before it starts");
            // Pushed even after an error, but parseModuleMap throws whenever error_ is set, so
            // such a range never reaches a caller.
            map_.modules.back().mappings.push_back(std::move(range));
        }
        // Anything else (process arguments, elements of later versions) carries nothing the
        // stacks need.
    }

    // Mirrors start(): leaving an element restores depth_ and path_ so the next sibling is judged
    // under the right parent.
    void end() {
        --depth_;
        if (!path_.empty())
            path_.pop_back();
    }

    // Keeps the first reason only; XML_FALSE asks expat for a stop that cannot be resumed.
    void stop(const std::string& reason) {
        if (error_.empty())
            error_ = reason;
        XML_StopParser(parser_, XML_FALSE);
    }

    // The code changes only when this is the first error, so a size error that follows a format
    // error still reports MalformedModuleMap.
    void tooLarge(const std::string& reason) {
        if (error_.empty())
            errorCode_ = FormatErrorCode::ModuleMapTooLarge;
        stop(reason);
    }

    const std::string& error() const { return error_; }
    FormatErrorCode errorCode() const { return errorCode_; }
    ModuleMap take() { return std::move(map_); }

  private:
    // Expat passes attributes as name, value pairs that end at a null name.
    static const char* find(const char** attributes, const char* name) {
        for (; attributes[0] != nullptr; attributes += 2) {
            if (std::strcmp(attributes[0], name) == 0)
                return attributes[1];
        }
        return nullptr;
    }

    // path_.back() is the element being started, because start() pushes its name before reading
    // any attribute.
    std::string where(const char* attribute) const {
        return "attribute " + std::string(attribute) + " of <" + path_.back() + ">";
    }

    std::int64_t decimal(const char** attributes, const char* name, bool required) {
        const char* text = find(attributes, name);
        if (text == nullptr) {
            if (required)
                stop("missing " + where(name));
            return 0;
        }
        std::int64_t value = 0;
        const char* last = text + std::strlen(text);
        // from_chars sets ec for a leading '+', spaces or a value outside int64; ptr != last
        // rejects trailing text such as "12x"; ptr == text covers the empty string. For example,
        // "-5" gives -5.
        const auto [ptr, ec] = std::from_chars(text, last, value);
        if (ec != std::errc() || ptr != last || ptr == text)
            stop(where(name) + " is not a decimal number: \"" + text + "\"");
        return value;
    }

    std::uint64_t hex(const char** attributes, const char* name, bool required) {
        const char* text = find(attributes, name);
        if (text == nullptr) {
            if (required)
                stop("missing " + where(name));
            return 0;
        }
        const std::size_t length = std::strlen(text);
        std::uint64_t value = 0;
        // Requires "0x" and 1 to 16 digits, so the value fits 64 bits: "0x00000000004005d0" (18
        // characters) is accepted, while "0x" alone or a 17th digit fails.
        bool ok = length > 2 && length <= 18 && text[0] == '0' && text[1] == 'x';
        for (std::size_t i = 2; ok && i < length; ++i) {
            const int digit = ostrel::text::hexDigitValue(text[i]);
            ok = digit >= 0;
            // Each digit shifts in four bits: for "0x1f", 0x1 becomes 0x1f, which is 31.
            value = value << 4 | static_cast<unsigned>(digit);
        }
        if (!ok)
            stop(where(name) + " is not \"0x\" and hexadecimal digits: \"" + text + "\"");
        return value;
    }

    std::string buildId(const char** attributes) {
        const char* text = find(attributes, names::kBuildIdAttr);
        std::string id = text ? text : "";
        // Whole bytes only (an even digit count), at most kMaxBuildIdDigits; an absent attribute
        // gives an empty id, which passes.
        bool ok = id.size() % 2 == 0 && id.size() <= kMaxBuildIdDigits;
        for (char& c : id) {
            ok = ok && ostrel::text::hexDigitValue(c) >= 0;
            // Each digit is rewritten from its value through hexDigit, so the stored id has one
            // spelling whatever case the file used.
            c = ostrel::text::hexDigit(static_cast<unsigned>(ostrel::text::hexDigitValue(c)));
        }
        if (!ok)
            stop(where(names::kBuildIdAttr) + " is not a build-id: \"" + std::string(text) + "\"");
        return id;
    }

    XML_Parser parser_;
    // A reference: the bounds must outlive the builder, which the caller's argument does within
    // parseModuleMap.
    const ModuleMapBounds& limits_;
    ModuleMap map_;
    std::vector<std::string> path_;
    int depth_ = 0;
    std::string error_;
    // Stays MalformedModuleMap unless tooLarge() raised the first error.
    FormatErrorCode errorCode_ = FormatErrorCode::MalformedModuleMap;
};

[[noreturn]] void malformed(const std::string& reason) {
    throw FormatError(FormatErrorCode::MalformedModuleMap, "malformed module map: " + reason);
}

}  // namespace

ModuleMap parseModuleMap(std::string_view xml, const ModuleMapBounds& limits) {
    // Refused before any parsing; the bound (16 MiB, as kMaxModuleMapBytes >> 20 prints) also
    // keeps the size within the int that XML_Parse takes.
    if (xml.size() > kMaxModuleMapBytes)
        malformed("larger than " + std::to_string(kMaxModuleMapBytes >> 20) + " MiB");
    Parser parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        malformed("no memory for the XML parser");
    MapBuilder builder(parser.get(), limits);
    // The handlers below are captureless lambdas, so they convert to plain function pointers and
    // reach the builder only through this user data.
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<MapBuilder*>(data)->start(name, attributes);
        },
        [](void* data, const XML_Char*) { static_cast<MapBuilder*>(data)->end(); });
    // The writer never emits a document type; refusing one rules out entity expansion and any
    // reference to outside files.
    XML_SetStartDoctypeDeclHandler(
        parser.get(), [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            static_cast<MapBuilder*>(data)->stop("a document type declaration");
        });
    // The whole buffer is parsed in one call, marked final.
    const XML_Status status =
        XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    // A size error is thrown first so it keeps its own code. After that comes the builder's
    // reason, ahead of expat's status, because a parse stopped by the builder also returns an
    // error status with a less useful message.
    if (builder.errorCode() == FormatErrorCode::ModuleMapTooLarge)
        throw FormatError(FormatErrorCode::ModuleMapTooLarge, "module map: " + builder.error());
    if (!builder.error().empty())
        malformed(builder.error());
    if (status != XML_STATUS_OK) {
        malformed(std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(parser.get())));
    }
    ModuleMap map = builder.take();
    // A map without <signal> is refused even when the XML is otherwise well-formed.
    if (!map.signal)
        malformed("no <signal> element names the crashing thread");
    return map;
}

}  // namespace ostrel::formats
