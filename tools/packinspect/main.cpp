// packinspect: decrypts a PACK file, verifies the signed catalog and every entry, prints what it
// holds; with --stack, then the stacks of the crash dump inside and the crash signature. The
// work is the verification library's (verify/); this program reads the command line, prints,
// and turns failures into its exit codes.
// Exit 0 only when everything verifies (and the stacks could be read); otherwise one line on
// stderr: 1 not verified, 2 usage, 3 verified but the stacks cannot be shown.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/system/command_line.h"
#include "platform/text/charset.h"
#include "verify/inspect_error.h"
#include "verify/pack_inspector.h"
#include "verify/stack_output.h"

namespace {

using ostrel::verify::InspectOptions;
using ostrel::verify::ReaderLimits;
using ostrel::verify::SymbolSearch;

constexpr int kNotVerified = 1;
constexpr int kUsage = 2;
constexpr int kNoStacks = 3;

constexpr const char* kUsageText =
    "usage: packinspect PACK --server-key PEM [--server-key-passphrase-file FILE] "
    "--product-key PUBPEM\n"
    "                   [--iv HEX] [--extract DIR] [--stack [--symbols DIR]] [--json]\n"
    "                   [--max-entry-mb N] [--max-total-mb N] [--max-ratio N]\n"
    "                   [--max-modules N] [--max-mappings N]\n"
    "                   [--stack-cpu-seconds N] [--stack-memory-mb N] [--stack-wall-seconds N]\n"
    "       packinspect --help | --version\n";

// --help starts with the usage lines above (what a reader of the man page's synopsis expects),
// then the one-line description and the options.
class UsageFirst : public CLI::Formatter {
  public:
    std::string make_description(const CLI::App*) const override { return ""; }
    std::string make_usage(const CLI::App* app, std::string) const override {
        return std::string(kUsageText) + "\n" + app->get_description() + "\n";
    }
};

// The bounds settable on the command line: option, field, the unit of its value in bytes, and
// its line in --help.
struct BoundOption {
    const char* name;
    std::uint64_t ReaderLimits::*field;
    unsigned shift;  // 20: the value is in MiB
    const char* description;
};

constexpr BoundOption kBounds[] = {
    {"--max-entry-mb", &ReaderLimits::maxEntryBytes, 20,
     "Refuse a package entry that inflates to more than N MiB"},
    {"--max-total-mb", &ReaderLimits::maxTotalBytes, 20,
     "Refuse a package whose entries together inflate to more than N MiB"},
    {"--max-ratio", &ReaderLimits::maxRatio, 0,
     "Refuse an entry above 1 MiB that inflates more than N times its compressed size"},
    {"--max-modules", &ReaderLimits::maxModules, 0, "The most modules a module map may list"},
    {"--max-mappings", &ReaderLimits::maxMappingsPerModule, 0,
     "The most mappings a module map may list per module"},
    {"--stack-cpu-seconds", &ReaderLimits::walkCpuSeconds, 0,
     "The most CPU time of the stack walk, in seconds"},
    {"--stack-memory-mb", &ReaderLimits::walkMemoryBytes, 20,
     "The most address space the stack walk may add, in MiB"},
    {"--stack-wall-seconds", &ReaderLimits::walkWallSeconds, 0,
     "The most wall-clock time of the stack walk, in seconds"},
};

struct Request {
    InspectOptions options;
    SymbolSearch symbols;
    bool stack = false;
    bool json = false;
};

void describeOptions(CLI::App& app, Request& request) {
    InspectOptions& o = request.options;
    app.add_option("PACK", o.packPath, "The PACK file to verify (required)")->type_name("");
    app.add_option("--server-key", o.serverKey,
                   "The report server's RSA private key, which decrypts the secret (required)")
        ->type_name("PEM");
    app.add_option("--server-key-passphrase-file", o.serverKeyPassphraseFile,
                   "The server key's pass phrase is the first line of FILE (- for stdin)")
        ->type_name("FILE");
    app.add_option("--server-key-passphrase", o.serverKeyPassphrase,
                   "The pass phrase itself (visible to every user; prefer the file)")
        ->type_name("P");
    app.add_option(
           "--product-key", o.productKey,
           "The product's RSA public key, which verifies the catalog's signature (required)")
        ->type_name("PUBPEM");
    app.add_option("--iv", o.ivHex, "The Blowfish IV, 16 hex digits (default: the build's)")
        ->type_name("HEX");
    app.add_option("--extract", o.extractDir,
                   "Write the verified files into the existing folder DIR")
        ->type_name("DIR");
    CLI::Option* stack = app.add_flag("--stack", request.stack,
                                      "Then show the stacks of the dump and its signature");
    app.add_option("--symbols", request.symbols.symbolsDir,
                   "Where --stack looks for modules and debug files by build-id")
        ->type_name("DIR")
        ->needs(stack);
    app.add_flag("--json", request.json, "Print everything as one JSON document");
    for (const BoundOption& bound : kBounds) {
        app.add_option_function<std::uint64_t>(
               bound.name,
               [&o, &bound](const std::uint64_t& value) {
                   o.limits.*(bound.field) = value << bound.shift;
               },
               bound.description)
            // From 1 to 2^40: in MiB still far from overflowing the bytes.
            ->type_name("N")
            ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40).description(""));
    }
}

int usageError(const CLI::App& app, const std::string& why) {
    std::fprintf(stderr, "packinspect: %s\n%s", why.c_str(), app.help().c_str());
    return kUsage;
}

// The rules between options that CLI11 does not express with the texts operators know.
std::optional<int> checkRequest(const CLI::App& app, const Request& request) {
    // Checked here rather than by CLI11, which would name a missing option before an unknown one.
    for (const char* required : {"PACK", "--server-key", "--product-key"}) {
        if (app.count(required) == 0)
            return usageError(app, std::string(required) + " is required");
    }
    const bool onCommandLine = app.count("--server-key-passphrase") > 0;
    const bool fromFile = app.count("--server-key-passphrase-file") > 0;
    if (fromFile && request.options.serverKeyPassphraseFile.empty())
        return usageError(app,
                          "--server-key-passphrase-file needs a file name (- for standard input)");
    if (onCommandLine && fromFile)
        return usageError(app,
                          "give --server-key-passphrase or --server-key-passphrase-file, not both");
    if (onCommandLine) {
        std::fprintf(stderr,
                     "packinspect: warning: --server-key-passphrase shows the pass phrase "
                     "to every user of this machine; use --server-key-passphrase-file\n");
    }
    return std::nullopt;
}

int stackOutcome(const std::string& error) {
    if (error.empty())
        return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "packinspect: %s\n", error.c_str());
    return kNoStacks;
}

void printVerified(const Request& request, const ostrel::verify::PackageStacks& inspected) {
    const auto& result = inspected.verified;
    std::printf("PACK file:   %s\n", request.options.packPath.c_str());
    std::printf("secret:      %u bytes\npayload:     %llu bytes\n", result.secretLength,
                static_cast<unsigned long long>(result.payloadLength));
    std::printf("unique:      %s\nlk:          %s\nproduct:     %s\n", result.unique.c_str(),
                result.lk.c_str(), result.product.c_str());
    std::printf("signature:   verified\nfiles:       %zu\n", result.files.size());
    for (const auto& f : result.files) {
        std::printf("  %s %12llu  %s", f.hash.c_str(), static_cast<unsigned long long>(f.size),
                    f.name.c_str());
        if (!f.extractedTo.empty())
            std::printf("  -> %s", f.extractedTo.c_str());
        std::printf("\n");
    }
}

int inspect(const Request& request) {
    const auto inspected =
        request.stack
            ? ostrel::verify::inspectWithStacks(request.options, request.symbols)
            : ostrel::verify::PackageStacks{ostrel::verify::inspectPack(request.options), {}, {}};
    if (request.json) {
        ostrel::verify::printJson(stdout, request.options.packPath, inspected, request.stack);
        return stackOutcome(inspected.stackError);
    }
    printVerified(request, inspected);
    if (request.stack && inspected.stackError.empty())
        ostrel::verify::printStacks(stdout, inspected.stacks);
    return stackOutcome(inspected.stackError);
}

}  // namespace

int main(int argc, char** argv) {
    ostrel::text::initLocale();
    auto app = ostrel::sys::makeCommandLine(
        "packinspect", "Decrypts and verifies a PACK file on the report server's side.");
    app->formatter(std::make_shared<UsageFirst>());
    Request request;
    describeOptions(*app, request);
    if (const auto code = ostrel::sys::parseCommandLine(*app, argc, argv, kUsage)) {
        // A wrong command line: the usage follows the error that names the option.
        if (*code == kUsage)
            std::fputs(app->help().c_str(), stderr);
        return *code;
    }
    if (const auto code = checkRequest(*app, request))
        return *code;
    try {
        return inspect(request);
    } catch (const ostrel::verify::InspectError& e) {
        std::fprintf(stderr, "packinspect: %s\n", e.what());
        return kNotVerified;
    }
}
