// Packaging a report into the zip package and the PACK file, checked with peers no one here
// wrote: Python's zipfile and the openssl command line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/report/zip_archive.h"
#include "ostrel/build_settings.h"
#include "platform/text/byte_order.h"
#include "tests/report/report_fixture.h"
#include "tests/support/syslog_capture.h"

using namespace faultpost;
using fptest::readFile;
using fptest::shellQuote;
using fptest::wide;

namespace {

// The build's distribution tag, written into the lk attribute of every expected catalog.
const std::string kTag = ostrel::build::kDistributionTag;

std::string head(const std::string& unique) {
    return "<?xml version=\"1.0\"?><catalog unique=\"" + unique + "\" lk=\"" + kTag +
           "\" product=\"OSTREL\">\n";
}

std::string fileLine(const std::string& name, const std::string& hash) {
    return "<file value=\"" + name + "\" hash=\"" + hash + "\"/>\n";
}

// One expected line of the Python peer's listing: the entry name, fixed fields that are the same
// for every entry here, and the SHA-1 of the contents.
std::string zipLine(const std::string& name, const std::string& contents) {
    return name + "|2005-12-03 00:00:00|8|0|0|0|0|0|" + fptest::sha1Hex(contents) + "\n";
}

class Packaging : public fptest::ReportWorld {
  protected:
    // Packages report `name` into the configured folder; returns the zip path.
    std::string package(const std::wstring& name, const std::string& folder = {}) {
        // load() must run before package(); the pack file is always the zip path with ".pack"
        // added.
        Report report(name);
        report.load();
        report.package("faultpost-ostrel-test.zip", folder);
        EXPECT_EQ(report.packPath(), report.zipPath() + ".pack");
        return report.zipPath();
    }

    // Returns the ReportException message, or "(no error)" if packaging succeeds; other exceptions
    // propagate and fail the test.
    std::wstring failureOf(const std::wstring& name) {
        try {
            package(name);
        } catch (const ReportException& e) {
            return e.message();
        }
        return L"(no error)";
    }

    // Python's reading of the zip; the catalog entry's data goes to `catalog`.
    std::string listing(const std::string& zip, std::string* catalog = nullptr) {
        // The peer script writes the catalog entry's data to catalog.out and prints the listing,
        // which is returned.
        const std::string out = dir.file("catalog.out");
        std::string text = fptest::runOutput(std::string("python3 ") + ZIP_PEER + " " +
                                             shellQuote(zip) + " " + shellQuote(out));
        if (catalog != nullptr)
            *catalog = readFile(out);
        return text;
    }

    // Recovers the zip package from the PACK file with the openssl command line.
    std::string openPack(const std::string& pack, const fptest::KeyFiles& server,
                         std::size_t expectedSecretLength) {
        // PACK layout traced: bytes 0 to 5 are "PACK" and two zero bytes, bytes 6 to 9 a
        // little-endian length n, then n bytes of RSA-encrypted secret, then the payload. With a
        // 1024-bit key n is 128, so the payload starts at byte 138.
        const std::string bytes = readFile(pack);
        EXPECT_EQ(bytes.substr(0, 6), std::string("PACK\0\0", 6));
        const std::size_t n =
            ostrel::text::readLe32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 6);
        EXPECT_EQ(n, expectedSecretLength);
        fptest::writeFile(dir.file("secret.enc"), bytes.substr(10, n));
        fptest::writeFile(dir.file("payload.enc"), bytes.substr(10 + n));
        const std::string secret =
            fptest::runOutput("openssl pkeyutl -decrypt -inkey " + shellQuote(server.privatePem) +
                              " -in " + shellQuote(dir.file("secret.enc")));
        EXPECT_EQ(secret.size(), 20u);
        // The first 16 of the 20 secret bytes are the Blowfish key, used in CFB mode with the IV
        // fixed by the build settings. OpenSSL 3 keeps Blowfish in its legacy provider, hence the
        // provider options.
        return fptest::runOutput("openssl enc -d -bf-cfb -provider legacy -provider default -K " +
                                 fptest::toHexString(secret.substr(0, 16)) + " -iv " +
                                 ostrel::build::kCipherIvHex + " -in " +
                                 shellQuote(dir.file("payload.enc")));
    }

    // The first line must be "<!--S:", the base64 signature, then "-->". substr(6, newline - 9)
    // strips those 6 and 3 characters; the signed text is everything after that line except the
    // final newline, checked as a SHA-1 signature against the product public key.
    bool signatureVerifies(const std::string& catalogFile) {
        const auto newline = catalogFile.find('\n');
        if (catalogFile.compare(0, 6, "<!--S:") != 0 || newline == std::string::npos ||
            catalogFile.compare(newline - 3, 3, "-->") != 0 || catalogFile.back() != '\n') {
            return false;
        }
        fptest::writeFile(dir.file("sig.b64"), catalogFile.substr(6, newline - 9) + "\n");
        fptest::writeFile(dir.file("signed.txt"),
                          catalogFile.substr(newline + 1, catalogFile.size() - newline - 2));
        return fptest::run("openssl base64 -d -A -in " + shellQuote(dir.file("sig.b64")) +
                           " -out " + shellQuote(dir.file("sig.bin"))) == 0 &&
               fptest::run("openssl dgst -sha1 -verify " +
                           shellQuote(fptest::SharedKeys::get().product.publicPem) +
                           " -signature " + shellQuote(dir.file("sig.bin")) + " " +
                           shellQuote(dir.file("signed.txt")) + " >/dev/null") == 0;
    }
};

}  // namespace

// Covers a report with no files, an empty file, two files sharing a base name in different folders
// (both kept, in order, under the base name alone), and a report name and file name with
// XML-special characters, which are expected as given.
TEST_F(Packaging, CatalogAndZipEntriesByteForByte) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    const std::string dump(100000, 'D');
    const std::string map = "<modules><module name=\"a.so\"/></modules>\n";
    const std::string first = collect("one/same.bin", dump);
    const std::string second = collect("two/same.bin", map);
    const std::string empty = collect("empty.log", "");
    const std::string odd = collect("R&D's \"notes\".txt", "notes");
    struct Case {
        std::wstring name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string catalogText;
        std::string entries;
    } cases[] = {
        {L"no-files", {}, head("no-files") + "</catalog>", ""},
        {L"empty-file",
         {{empty, fptest::sha1Hex("")}},
         head("empty-file") + fileLine("empty.log", "da39a3ee5e6b4b0d3255bfef95601890afd80709") +
             "</catalog>",
         zipLine("empty.log", "")},
        {L"same-base-name",
         {{first, fptest::sha1Hex(dump)}, {second, fptest::sha1Hex(map)}},
         head("same-base-name") + fileLine("same.bin", fptest::sha1Hex(dump)) +
             fileLine("same.bin", fptest::sha1Hex(map)) + "</catalog>",
         zipLine("same.bin", dump) + zipLine("same.bin", map)},
        {L"Tom & Jerry's",
         {{odd, fptest::sha1Hex("notes")}},
         head("Tom & Jerry's") + fileLine("R&D's \"notes\".txt", fptest::sha1Hex("notes")) +
             "</catalog>",
         zipLine("R&D's \"notes\".txt", "notes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        seedReport(c.name, 0, c.files);
        const std::string zip = package(c.name);
        std::string catalogFile;
        const std::string text = listing(zip, &catalogFile);
        // The listing is the zip comment line, the file entries in catalog order, then catalog.xml
        // last, hashed over the whole catalog file including its signature line.
        EXPECT_EQ(text, "comment 0\n" + c.entries + "catalog.xml|2005-12-03 00:00:00|8|0|0|0|0|0|" +
                            fptest::sha1Hex(catalogFile) + "\n");
        const auto newline = catalogFile.find('\n');
        ASSERT_NE(newline, std::string::npos);
        EXPECT_EQ(catalogFile.substr(newline + 1), c.catalogText + "\n");
        // 6 characters of "<!--S:", 172 of base64, and 3 of "-->".
        EXPECT_EQ(newline, 6 + 172 + 3u) << "a 1024-bit signature is 172 base64 characters";
        EXPECT_TRUE(signatureVerifies(catalogFile));
    }
}

// The entries are deflated in blocks on several threads: sizes around the block boundaries, an
// empty file and mixed data must read back whole with zipfile and unzip, and packaging the same
// report twice must give the same bytes however the threads ran.
TEST_F(Packaging, BlockDeflatedZipReadsBackAndIsTheSameOnEveryRun) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    constexpr std::size_t kBlock = 128 * 1024;
    std::string mixed;
    // Builds data from runs of zero bytes, text lines and computed bytes until it passes five
    // blocks plus 12345 bytes, so the blocks compress very differently. The other files sit on or
    // just past a block boundary, or are tiny or empty.
    for (std::size_t i = 0; mixed.size() < 5 * kBlock + 12345; ++i) {
        mixed += std::string(40000, '\0');
        mixed += "0x0000beef libexample.so mapped r-xp " + std::to_string(i * 7919) + "\n";
        for (std::size_t j = 0; j < 30000; ++j) {
            mixed += static_cast<char>((j * 2654435761u + i) >> 13);
        }
    }
    const std::vector<std::pair<std::string, std::string>> contents{
        {"mixed.core", mixed},
        {"exact.bin", std::string(2 * kBlock, 'x')},
        {"one.bin", "1"},
        {"empty.log", ""},
        {"block-plus-one.bin", mixed.substr(0, kBlock + 1)}};
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected = "comment 0\n";
    for (const auto& [name, data] : contents) {
        files.emplace_back(collect(name, data), fptest::sha1Hex(data));
        expected += zipLine(name, data);
    }
    seedReport(L"blocks", 0, files);
    const std::string zip = package(L"blocks");
    const std::string first = readFile(zip);
    std::string catalog;
    const std::string text = listing(zip, &catalog);
    EXPECT_EQ(text, expected + "catalog.xml|2005-12-03 00:00:00|8|0|0|0|0|0|" +
                        fptest::sha1Hex(catalog) + "\n");
    EXPECT_EQ(fptest::run("unzip -tqq " + shellQuote(zip)), 0);
    // Each round repackages into the same zip path; the bytes must equal the first run's, whatever
    // order the threads finished in.
    for (int round = 0; round < 3; ++round) {
        package(L"blocks");
        EXPECT_TRUE(readFile(zip) == first) << "round " << round;
    }
}

// Each finished entry is encrypted while the next ones are compressed: the PACK file of a
// report of one file and of several (entries larger and smaller than a read, one empty) must
// still be exactly the encrypted package.
TEST_F(Packaging, PackFileGivesTheZipBackWithOpenssl) {
    // Slices of the test executable serve as binary data: 300000 bytes for the dump and the next
    // 200000 for the map.
    const std::string dump = fptest::readFile("/proc/self/exe").substr(0, 300000);
    const std::string map = fptest::readFile("/proc/self/exe").substr(300000, 200000);
    const std::vector<std::pair<std::string, std::string>> oneFile = {
        {collect("core.1234", dump), fptest::sha1Hex(dump)}};
    const std::vector<std::pair<std::string, std::string>> severalFiles = {
        {collect("more/core.1234", dump), fptest::sha1Hex(dump)},
        {collect("empty.log", ""), fptest::sha1Hex("")},
        {collect("modules.xml", map), fptest::sha1Hex(map)}};
    for (auto* server :
         {&fptest::SharedKeys::get().server1024, &fptest::SharedKeys::get().server2048}) {
        // n is the RSA key size in bytes and thus the length of the encrypted secret: 128 for 1024
        // bits, 256 for 2048.
        const std::size_t n = server == &fptest::SharedKeys::get().server1024 ? 128 : 256;
        for (const auto* files : {&oneFile, &severalFiles}) {
            SCOPED_TRACE(std::to_string(n) + " bit key, files: " + std::to_string(files->size()));
            seedConfiguration(server->publicPem);
            const std::wstring name =
                L"pack" + std::to_wstring(n) + L"-" + std::to_wstring(files->size());
            seedReport(name, 0, *files);
            const std::string zip = package(name);
            const std::string zipBytes = readFile(zip);
            // 10 header bytes, n secret bytes, then a payload exactly as long as the zip, with no
            // padding added.
            EXPECT_EQ(readFile(zip + ".pack").size(), 10 + n + zipBytes.size());
            EXPECT_TRUE(openPack(zip + ".pack", *server, n) == zipBytes);
            const std::string firstPack = readFile(zip + ".pack");
            package(name);
            // Everything after the header must differ on repackaging, because a new secret is
            // drawn each time.
            EXPECT_NE(readFile(zip + ".pack").substr(10), firstPack.substr(10))
                << "a fresh secret every time";
        }
    }
}

TEST_F(Packaging, EveryFailureLeavesNoOutputFile) {
    const auto& keys = fptest::SharedKeys::get();
    seedConfiguration(keys.server1024.publicPem);
    const std::string good = collect("good.bin", "good");
    const std::string goodHash = fptest::sha1Hex("good");
    // The digest with its hex letters in upper case; the expected failure shows that digests are
    // compared by exact text.
    const std::string upper = [&] {
        std::string h = goodHash;
        for (char& c : h)
            c = static_cast<char>(toupper(c));
        return h;
    }();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::function<void()> arrange;
        std::wstring text;
    } cases[] = {
        {"missing collected file",
         {{good, goodHash}, {dir.file("gone.dmp"), goodHash}},
         [] {},
         L"ERROR(Can't open file) adding file to report from registry, contact customer support."},
        {"collected file is a FIFO",
         {{good, goodHash}, {dir.file("fifo"), goodHash}},
         [&] { ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0); },
         L"ERROR(Can't open file) adding file to report from registry, contact customer support."},
        {"collected file is a folder",
         {{good, goodHash}, {dir.path().string(), goodHash}},
         [] {},
         L"ERROR(Can't open file) adding file to report from registry, contact customer support."},
        {"digest in upper case",
         {{good, upper}},
         [] {},
         L"ERROR(modified file between crash and packing) adding files to report from registry, "
         L"contact customer support."},
        {"unreadable private key",
         {{good, goodHash}},
         [&] { setConfig(L"product_private_key", wide(keys.server1024.publicPem)); },
         L"ERROR:(Invalid Private Key) signing Quality Report catalog, contact custom support."},
        {"private key under another pass phrase",
         {{good, goodHash}},
         [&] { setConfig(L"product_private_key_passphrase", L"wrong"); },
         L"ERROR:(Invalid Private Key) signing Quality Report catalog, contact custom support."},
        {"bare PKCS #1 server key",
         {{good, goodHash}},
         [&] { setConfig(L"qualityreport_public_key", wide(keys.server1024.rsaPublicPem)); },
         L"ERROR:(Invalid Public Key) encripting symmetric secret, contact custom support."},
        {"missing output folder",
         {{good, goodHash}},
         [&] { setConfig(L"path", wide(dir.file("no-such-folder"))); },
         L"ERROR(can't create pack file) creating pack file, contact customer support."},
        {"zip path taken by a folder",
         {{good, goodHash}},
         [&] { std::filesystem::create_directory(outDir + "/faultpost-ostrel-test.zip"); },
         L"ERROR(can't open crash file) creating pack file, contact customer support."},
        {"missing public key value",
         {},
         [&] {
             deleteConfig(L"qualityreport_public_key");
             deleteConfig(L"product_private_key");
         },
         L"ERROR(missing registry value) missing \"qualityreport_public_key\" subkey, contact "
         L"customer support."},
        {"missing path value",
         {},
         [&] { deleteConfig(L"path"); },
         L"ERROR(missing registry value) missing \"QualityReport\\path\" subkey, contact "
         L"customer support."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seedConfiguration(keys.server1024.publicPem);
        // Reset on every case so that only the wrong-pass-phrase case runs with a pass phrase set.
        deleteConfig(L"product_private_key_passphrase");
        std::filesystem::remove_all(outDir);
        std::filesystem::create_directory(outDir);
        const std::wstring name = L"fail" + std::to_wstring(n++);
        seedReport(name, 0, c.files);
        c.arrange();
        EXPECT_EQ(failureOf(name), c.text);
        // Only directories may remain in the output folder, namely the one the "zip path taken by
        // a folder" case created; any zip or pack file left behind fails the test.
        for (const auto& file : outputFiles()) {
            EXPECT_TRUE(std::filesystem::is_directory(outDir + "/" + file)) << file;
        }
    }
}

TEST_F(Packaging, OutputFilesArePrivateAndReplaceWhatSitsAtTheirNames) {
    // With umask 022 a newly created file would get mode 644, so the expected 0600 shows the
    // packager sets the mode itself.
    const mode_t savedMask = umask(022);
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    const std::string dump = collect("core.1", "dump bytes");
    // A symlinked collected file is packaged: the recorded digest decides what may go in.
    const std::string link = dir.file("collected/link.dmp");
    // The collected file is a symlink to the dump; it is packaged under the link's name, as the
    // listing check below shows.
    std::filesystem::create_symlink(dump, link);
    seedReport(L"r", 0, {{link, fptest::sha1Hex("dump bytes")}});
    const std::string zip = outDir + "/faultpost-ostrel-test.zip";
    const std::string victim = dir.file("victim");
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"nothing", [] {}},
        {"symlinks to a file",
         [&] {
             std::filesystem::create_symlink(victim, zip);
             std::filesystem::create_symlink(victim, zip + ".pack");
         }},
        {"files of another mode",
         [&] {
             fptest::writeFile(zip, "old");
             fptest::writeFile(zip + ".pack", "old");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(outDir);
        std::filesystem::create_directory(outDir);
        fptest::writeFile(victim, "untouched");
        c.arrange();
        ASSERT_EQ(package(L"r"), zip);
        for (const std::string& path : {zip, zip + ".pack"}) {
            struct stat st {};
            // lstat does not follow links, so a regular file here means a symlink at the output
            // name was replaced rather than written through; the victim keeps its text.
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
        }
        EXPECT_EQ(readFile(victim), "untouched");
        EXPECT_NE(listing(zip).find("link.dmp|"), std::string::npos);
        EXPECT_EQ(outputFiles(), (std::vector<std::string>{"faultpost-ostrel-test.zip",
                                                           "faultpost-ostrel-test.zip.pack"}));
    }
    // Restores the umask the test replaced.
    umask(savedMask);
}

TEST_F(Packaging, SuccessIsLoggedWithTheZipPath) {
    ostrel::test::SyslogCapture log;
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    seedReport(L"logged", 0, {});
    const std::string zip = package(L"logged", outDir);
    // SyslogCapture receives the syslog datagram, which must name the zip path and carry
    // 0xC0000001.
    const std::string datagram = log.receive();
    ASSERT_FALSE(datagram.empty());
    EXPECT_NE(datagram.find("OSTREL encountered a problem and needed to close, a crash dump has "
                            "been stored in the file: " +
                            zip),
              std::string::npos)
        << datagram;
    EXPECT_NE(datagram.find("0xC0000001"), std::string::npos) << datagram;
}

// Which entries are opened as Zip64: those whose data or whose deflated form (incompressible data
// grows a little) may reach the 32-bit limit; every smaller entry keeps the library's default
// bytes.
TEST(ZipEntrySize, Zip64OnlyWhereAThirtyTwoBitSizeCannotHoldIt) {
    // Traced boundaries: 4 GiB minus 16 MiB stays with 32-bit sizes, while 4 GiB minus 4096
    // already needs Zip64, because deflating incompressible data adds a little and could pass
    // 0xffffffff.
    constexpr std::uint64_t kGiB = 1ull << 30;
    struct Case {
        std::uint64_t size;
        bool zip64;
    } cases[] = {
        {0, false},
        {100000, false},
        {4 * kGiB - 16 * 1024 * 1024, false},
        {4 * kGiB - 4096, true},  // stored deflate blocks would pass 0xffffffff
        {0xffffffffull, true},
        {4 * kGiB, true},
        {5 * kGiB, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZipArchive::needsZip64(c.size), c.zip64) << c.size;
    }
}

// Slow (reads 4 GiB twice): runs as ctest entry fp_report_zip64 with -DFAULTPOST_SLOW_TESTS=ON.
TEST_F(Packaging, DISABLED_AFileOfFourGibibytesGetsTheOnlyZip64Entry) {
    seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    const std::string small = collect("small.txt", "small");
    const std::string big = collect("big.core", "");
    // Extending the empty file to 4 GiB plus one byte gives a file of zeros just past the 32-bit
    // limit.
    ASSERT_EQ(truncate(big.c_str(), (4ll << 30) + 1), 0);  // sparse: no disk space needed
    // sha1sum computes the digest from the file itself, so the test never holds the 4 GiB in
    // memory.
    const std::string bigHash =
        fptest::runOutput("sha1sum " + shellQuote(big) + " | cut -c1-40 | tr -d '\\n'");
    seedReport(L"zip64", 0, {{small, fptest::sha1Hex("small")}, {big, bigHash}});
    const std::string zip = package(L"zip64");
    const std::string text = fptest::runOutput(std::string("python3 ") + ZIP_PEER + " " +
                                               shellQuote(zip) + " " + shellQuote(dir.file("c")));
    const auto bigLine = text.find("big.core|2005-12-03 00:00:00|8|0|");
    ASSERT_NE(bigLine, std::string::npos) << text;
    // 33 is the length of "big.core|2005-12-03 00:00:00|8|0|", so this compares the field that
    // small.txt and catalog.xml show as "0|".
    EXPECT_NE(text.compare(bigLine + 33, 2, "0|"), 0) << "the big entry carries a Zip64 field";
    EXPECT_NE(text.find("|" + bigHash + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("small.txt|2005-12-03 00:00:00|8|0|0|"), std::string::npos) << text;
    EXPECT_NE(text.find("catalog.xml|2005-12-03 00:00:00|8|0|0|"), std::string::npos) << text;
}
