// PACK files written by faultpost itself, and the options that let packinspect open them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "faultpost/report/report.h"
#include "tests/report/report_fixture.h"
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

}  // namespace packtest
