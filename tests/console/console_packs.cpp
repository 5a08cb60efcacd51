// Makes what the console's browser test uploads: PACK files faultpost itself packaged from
// crashes of packinspect's stack sample captured under gdb, and the key files the server
// needs to open them. Run as a test program with OSTREL_CONSOLE_PACKS naming an empty folder;
// it writes there:
//   server.key, product.pem        the server's private key and the product's public key
//   segv1.pack segv2.pack          two crashes of the same fault (one group)
//   fpe.pack                       a different fault (a second group)
//   hostile.pack                   the fpe crash again, with markup and quotes in its unique
//                                  and in a file name
//   segv1.dmp                      the dump of segv1, for gdb to compare with
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/packinspect/pack_fixture.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// Text a page must show literally; it holds no '/' or '\' (the capture keeps base names).
constexpr const char* kHostileUnique = "<script>alert(\"unique\")<b onclick='x'>";
constexpr const char* kHostileFile = "<script>alert('file')<img src=x onerror=\"alert(1)\">.txt";

class ConsolePacks : public packtest::PackFixture {
  protected:
    std::string pack(const std::string& out, const std::string& name, const std::wstring& unique,
                     const packtest::CapturedCrash& crash, bool hostileFile) {
        seedConfiguration(keys.server1024.publicPem);
        const std::string dmp = fptest::readFile(crash.dump), map = fptest::readFile(crash.moduleMap);
        std::vector<std::pair<std::string, std::string>> listed = {
            {collect("c/stack_sample-7.dmp", dmp), fptest::sha1Hex(dmp)},
            {collect("c/stack_sample-7-dllmap.xml", map), fptest::sha1Hex(map)}};
        if (hostileFile) {
            const std::string note = "a file whose name is markup\n";
            listed.emplace_back(collect(std::string("c/") + kHostileFile, note), fptest::sha1Hex(note));
        }
        seedReport(unique, 0, listed);
        faultpost::Report report(unique);
        report.load();
        report.package("p.zip", "");
        const std::string target = out + "/" + name + ".pack";
        fs::copy_file(report.packPath(), target, fs::copy_options::overwrite_existing);
        return target;
    }
};

TEST_F(ConsolePacks, Make) {
    const char* out = std::getenv("OSTREL_CONSOLE_PACKS");
    if (!out)
        GTEST_SKIP() << "OSTREL_CONSOLE_PACKS names no folder: nothing to make";
    const auto capture = [&](const std::string& name, const char* mode) {
        return packtest::captureCrash(CAPTURE_CRASH, dir.file("crash-" + name), STACK_SAMPLE, mode);
    };
    const auto segv1 = capture("segv1", "segv"), segv2 = capture("segv2", "segv"),
               fpe = capture("fpe", "fpe");
    pack(out, "segv1", L"segv-one", segv1, false);
    pack(out, "segv2", L"segv-two", segv2, false);
    pack(out, "fpe", L"fpe-one", fpe, false);
    pack(out, "hostile", fptest::wide(kHostileUnique), fpe, true);
    fs::copy_file(segv1.dump, std::string(out) + "/segv1.dmp", fs::copy_options::overwrite_existing);
    fs::copy_file(keys.server1024.privatePem, std::string(out) + "/server.key",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(keys.product.publicPem, std::string(out) + "/product.pem",
                  fs::copy_options::overwrite_existing);
}

}  // namespace
