// PACK files written by faultpost itself, and the options that let packinspect open them.
#pragma once

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "faultpost/report/report.h"
#include "tests/report/report_fixture.h"
#include "tests/support/files.h"
#include "verify/pack_inspector.h"

namespace packtest {

class PackFixture : public fptest::ReportWorld {
  protected:
    const fptest::SharedKeys& keys = fptest::SharedKeys::get();

    ostrel::verify::InspectOptions options(const std::string& pack) {
        ostrel::verify::InspectOptions o;
        o.packPath = pack;
        o.serverKey = keys.server1024.privatePem;
        o.productKey = keys.product.publicPem;
        return o;
    }

    // A PACK file written by faultpost itself.
    std::string packagedByFaultpost(const std::vector<std::pair<std::string, std::string>>& files) {
        seedConfiguration(keys.server1024.publicPem);
        std::vector<std::pair<std::string, std::string>> listed;
        for (const auto& [name, data] : files) {
            listed.emplace_back(collect(name, data), fptest::sha1Hex(data));
        }
        seedReport(L"inspected", 0, listed);
        faultpost::Report report(L"inspected");
        report.load();
        report.package("p.zip", "");
        return report.packPath();
    }
};

// A dump and module map captured from a real crash.
struct CapturedCrash {
    std::string dump;
    std::string moduleMap;
};

// Crashes `program` in `mode` under gdb with `script` (capture_crash.py) into the new folder `out`.
inline CapturedCrash captureCrash(const std::string& script, const std::string& out,
                                  const std::string& program, const std::string& mode) {
    std::filesystem::create_directory(out);
    std::istringstream paths(fptest::runOutput(script + " " + fptest::shellQuote(out) + " " +
                                               fptest::shellQuote(program) + " " + mode));
    CapturedCrash crash;
    std::getline(paths, crash.dump);
    std::getline(paths, crash.moduleMap);
    if (!std::filesystem::exists(crash.dump) || !std::filesystem::exists(crash.moduleMap))
        throw std::runtime_error("no crash captured for " + program + " " + mode);
    return crash;
}

}  // namespace packtest
