// packinspect PACK --server-key PEM [--server-key-passphrase-file FILE] --product-key PUBPEM
//             [--iv HEX] [--extract DIR] [--stack [--symbols DIR]] [--json] [BOUNDS]
// BOUNDS (defaults in reader_limits.h): --max-entry-mb N --max-total-mb N --max-ratio N
//        --max-modules N --max-mappings N --stack-cpu-seconds N --stack-memory-mb N
//        --stack-wall-seconds N
// Decrypts a PACK file, verifies the signed catalog and every entry, prints what it holds;
// with --stack, then the stacks of the crash dump inside and the crash signature.
// Exit 0 only when everything verifies (and the stacks could be read); otherwise one line on
// stderr: 1 not verified, 2 usage, 3 verified but the stacks cannot be shown.
#include <cstdio>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/system/program_info.h"
#include "platform/text/charset.h"
#include "verify/inspect_error.h"
#include "verify/pack_inspector.h"
#include "verify/stack_output.h"

namespace {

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

int usage(const char* why) {
    std::fprintf(stderr, "packinspect: %s\n%s", why, kUsageText);
    return kUsage;
}

// The bounds settable on the command line: option, field, and the unit of its value in bytes.
struct BoundOption {
    const char* name;
    std::uint64_t ostrel::verify::ReaderLimits::*field;
    unsigned shift;  // 20: the value is in MiB
};

constexpr BoundOption kBounds[] = {
    {"--max-entry-mb", &ostrel::verify::ReaderLimits::maxEntryBytes, 20},
    {"--max-total-mb", &ostrel::verify::ReaderLimits::maxTotalBytes, 20},
    {"--max-ratio", &ostrel::verify::ReaderLimits::maxRatio, 0},
    {"--max-modules", &ostrel::verify::ReaderLimits::maxModules, 0},
    {"--max-mappings", &ostrel::verify::ReaderLimits::maxMappingsPerModule, 0},
    {"--stack-cpu-seconds", &ostrel::verify::ReaderLimits::walkCpuSeconds, 0},
    {"--stack-memory-mb", &ostrel::verify::ReaderLimits::walkMemoryBytes, 20},
    {"--stack-wall-seconds", &ostrel::verify::ReaderLimits::walkWallSeconds, 0},
};

// A whole number from 1 to 2^40 (in MiB still far from overflowing the bytes).
bool parseBound(const std::string& text, unsigned shift, std::uint64_t& out) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > (std::uint64_t{1} << 40))
        return false;
    out = value << shift;
    return true;
}

const BoundOption* boundOption(const std::string& arg) {
    for (const auto& bound : kBounds) {
        if (arg == bound.name)
            return &bound;
    }
    return nullptr;
}

int stackOutcome(const std::string& error) {
    if (error.empty())
        return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "packinspect: %s\n", error.c_str());
    return kNoStacks;
}

}  // namespace

int main(int argc, char** argv) {
    ostrel::text::initLocale();
    ostrel::verify::InspectOptions options;
    ostrel::verify::SymbolSearch symbols;
    bool stack = false;
    bool json = false;
    bool passPhraseOnCommandLine = false;
    bool passPhraseFileGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        if (const auto code = ostrel::sys::answerInfoRequest(ostrel::sys::infoRequest(arg),
                                                             "packinspect", kUsageText))
            return *code;
        bool ok = true;
        if (arg == "--server-key") {
            ok = value(options.serverKey);
        } else if (arg == "--server-key-passphrase") {
            ok = value(options.serverKeyPassphrase);
            passPhraseOnCommandLine = true;
        } else if (arg == "--server-key-passphrase-file") {
            ok = value(options.serverKeyPassphraseFile);
            passPhraseFileGiven = true;
        } else if (arg == "--product-key") {
            ok = value(options.productKey);
        } else if (arg == "--iv") {
            ok = value(options.ivHex);
        } else if (arg == "--extract") {
            ok = value(options.extractDir);
        } else if (arg == "--stack") {
            stack = true;
        } else if (arg == "--symbols") {
            ok = value(symbols.symbolsDir);
        } else if (arg == "--json") {
            json = true;
        } else if (const BoundOption* bound = boundOption(arg)) {
            std::string text;
            ok = value(text);
            if (ok && !parseBound(text, bound->shift, options.limits.*(bound->field)))
                return usage((arg + " needs a whole number from 1, not \"" + text + "\"").c_str());
        } else if (arg.rfind("--", 0) == 0 || !options.packPath.empty()) {
            return usage(("unexpected argument " + arg).c_str());
        } else {
            options.packPath = arg;
        }
        if (!ok)
            return usage(("missing value after " + arg).c_str());
    }
    if (options.packPath.empty() || options.serverKey.empty() || options.productKey.empty()) {
        return usage("PACK, --server-key and --product-key are required");
    }
    if (!symbols.symbolsDir.empty() && !stack)
        return usage("--symbols needs --stack");
    if (passPhraseFileGiven && options.serverKeyPassphraseFile.empty())
        return usage("--server-key-passphrase-file needs a file name (- for standard input)");
    if (passPhraseOnCommandLine && passPhraseFileGiven) {
        return usage("give --server-key-passphrase or --server-key-passphrase-file, not both");
    }
    if (passPhraseOnCommandLine) {
        std::fprintf(stderr,
                     "packinspect: warning: --server-key-passphrase shows the pass phrase "
                     "to every user of this machine; use --server-key-passphrase-file\n");
    }
    try {
        const auto inspected = stack ? ostrel::verify::inspectWithStacks(options, symbols)
                                     : ostrel::verify::PackageStacks{
                                           ostrel::verify::inspectPack(options), {}, {}};
        const auto& result = inspected.verified;
        if (json) {
            ostrel::verify::printJson(stdout, options.packPath, inspected, stack);
            return stackOutcome(inspected.stackError);
        }
        std::printf("PACK file:   %s\n", options.packPath.c_str());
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
        if (stack && inspected.stackError.empty())
            ostrel::verify::printStacks(stdout, inspected.stacks);
        return stackOutcome(inspected.stackError);
    } catch (const ostrel::verify::InspectError& e) {
        std::fprintf(stderr, "packinspect: %s\n", e.what());
        return kNotVerified;
    }
}
