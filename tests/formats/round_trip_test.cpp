// Each format read back by its own reader gives exactly what its writer was given: the writer in
// the crash handler or faultpost and the reader on the report server cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/base64.h"
#include "formats/catalog.h"
#include "formats/catalog_parser.h"
#include "formats/format_error.h"
#include "formats/module_map_reader.h"
#include "formats/module_map_writer.h"
#include "formats/pack_format.h"
#include "formats/report_record.h"
#include "platform/registry/registry.h"
#include "platform/registry/report_root.h"
#include "platform/text/utf.h"
#include "tests/support/temp_stores.h"

namespace {

using namespace ostrel::formats;

// Runs the read and returns the code of the FormatError it threw, or nullopt when it returned
// normally; any other exception escapes and fails the test, so a case can compare either outcome
// with one EXPECT_EQ.
template <typename Read>
std::optional<FormatErrorCode> failureOf(Read read) {
    try {
        read();
    } catch (const FormatError& e) {
        return e.code();
    }
    return std::nullopt;
}

TEST(Base64, EveryLengthAndByteComesBackAndOnlyTheWrittenFormIsRead) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // Lengths 0-5 cover each padding; the full byte range covers the alphabet.
    for (const std::string& bytes :
         {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
          std::string("foob"), std::string("fooba"), all}) {
        const std::string text = base64Encode(bytes.data(), bytes.size());
        EXPECT_EQ(base64Decode(text), bytes) << text;
    }
    // Each text is one the encoder never writes: three characters, a trailing line break, an inner
    // space, padding before data, four padding characters, and bytes outside the alphabet; all
    // must fail with the one code MalformedBase64.
    for (const char* bad : {"Zm9", "Zm9v\n", "Zm 9v", "Z=9v", "Zm9v====", "Zm=v", "Zm9\xC3\xA9"})
        EXPECT_EQ(failureOf([&] { base64Decode(bad); }), FormatErrorCode::MalformedBase64) << bad;
}

TEST(Catalog, WrittenCatalogParsesBackToItsPiecesAndSignedText) {
    struct Case {
        const char* what;
        std::string unique;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"no files", "prog-20261216-150405-4711", {}},
        {"files of any bytes but line breaks and quotes",
         "caf\xC3\xA9-20261216-150405-1",
         {"caf\xC3\xA9-1.dmp", "name with spaces & <markup>", "latin1-\xE9"}},
    };
    // Built with an explicit length of 6 so the leading NUL is kept; with 0xFF it checks that the
    // signature comes back as raw bytes through base64.
    const std::string signature("\x00\x01\xFFsig", 6);
    for (const Case& c : cases) {
        Catalog catalog(c.unique, "OSTREL-TEST");
        std::vector<std::string> digests;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            // A 40-character digest per file, 39 'a' and a last digit from the index (file 0 gets
            // ...a0, file 1 ...a1), so a hash matched to the wrong file would show.
            digests.push_back(std::string(39, 'a') + static_cast<char>('0' + i));
            catalog.beginFile(c.files[i]);
            catalog.finishFile(digests.back());
        }
        // The file text joins the base64 signature with the catalog text; parsing must split them
        // so signedText is exactly catalog.text(), the bytes the signature covers.
        const std::string file =
            catalogFileText(base64Encode(signature.data(), signature.size()), catalog.text());

        const ParsedCatalog parsed = parseCatalogFile(file);
        EXPECT_EQ(parsed.signature, signature) << c.what;
        EXPECT_EQ(parsed.signedText, catalog.text()) << c.what;
        EXPECT_EQ(parsed.unique, c.unique) << c.what;
        EXPECT_EQ(parsed.lk, "OSTREL-TEST") << c.what;
        EXPECT_EQ(parsed.product, "OSTREL") << c.what;
        ASSERT_EQ(parsed.files.size(), c.files.size()) << c.what;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(parsed.files[i].name, c.files[i]) << c.what;
            EXPECT_EQ(parsed.files[i].hash, digests[i]) << c.what;
        }
    }
}

TEST(Catalog, AnythingTheWriterCannotHaveWrittenIsMalformed) {
    Catalog catalog("u", "lk");
    catalog.beginFile("a.dmp");
    catalog.finishFile(std::string(40, 'b'));
    const std::string good = catalogFileText("c2ln", catalog.text());
    ASSERT_NO_THROW(parseCatalogFile(good));
    // Each entry is the good text with a single change, so its refusal can come only from that
    // change; all must give MalformedCatalog, not another code or a crash.
    const std::string bad[] = {
        good.substr(0, good.size() - 1),                                     // no final line break
        "<!--S:c2l-->" + good.substr(good.find('\n')),                       // signature not base64
        good.substr(good.find('\n') + 1),                                    // no signature comment
        std::string(good).replace(good.find(std::string(40, 'b')), 1, "B"),  // upper-case digest
        std::string(good).replace(good.find("</catalog>"), 2, "<x"),         // no closing tag
    };
    for (const std::string& text : bad) {
        EXPECT_EQ(failureOf([&] { parseCatalogFile(text); }), FormatErrorCode::MalformedCatalog)
            << text;
    }
}

TEST(PackHeader, LengthAndMagicComeBack) {
    // Zero and 0xFFFFFFFF test both ends of the 32-bit length; 256 and 512 have a zero low byte,
    // so the check below sees 0 there and the length must come back through the higher bytes.
    for (const std::uint32_t length : {0u, 256u, 512u, 0xFFFFFFFFu}) {
        const pack::Header header = pack::header(length);
        EXPECT_TRUE(pack::hasMagic(header));
        EXPECT_EQ(pack::encryptedSecretLength(header), length);
        // Little-endian after the six bytes of magic.
        EXPECT_EQ(header[pack::kMagic.size()], static_cast<std::uint8_t>(length & 0xFF));
    }
    // Flipping one bit in each magic byte in turn must fail hasMagic, so every byte of the magic
    // is compared.
    for (std::size_t i = 0; i < pack::kMagic.size(); ++i) {
        pack::Header damaged = pack::header(256);
        damaged[i] ^= 0x20;
        EXPECT_FALSE(pack::hasMagic(damaged)) << i;
    }
}

// The executable path holds a non-ASCII character and XML markup characters, libc is listed before
// the executable though it maps higher, and the executable has an empty build id, so escaping,
// sorting and empty fields are all read back.
module_map::ModuleMap writtenMap() {
    module_map::ModuleMap map;
    map.process = {
        4711,   1000, "/opt/caf\xC3\xA9 <x>/prog", {"prog", "--flag"}, "2026-12-16T15:04:05Z",
        "6.1.0"};
    map.signal = {11, "SIGSEGV", 1, 0xdeadbeef, 4712};
    map.dumpFile = "prog-4711.dmp";
    map.truncated = true;
    map.modules = {
        {"/usr/lib/libc.so.6",
         "0123abcd",
         {{0x7f0000000000, 0x7f0000028000, 0, "r--p"},
          {0x7f0000028000, 0x7f0000100000, 0x28000, "r-xp"}}},
        {"/opt/caf\xC3\xA9 <x>/prog", "", {{0x400000, 0x401000, 0, "r-xp"}}},
    };
    return map;
}

TEST(ModuleMap, WrittenMapReadsBackInAddressOrder) {
    const module_map::ModuleMap written = writtenMap();
    // The writer's module_map::ModuleMap and the reader's ModuleMap are separate types, so the
    // test compares them field by field through the XML text.
    const ModuleMap read = parseModuleMap(moduleMapXml(written));
    EXPECT_EQ(read.pid, 4711);
    EXPECT_EQ(read.executable, written.process.executable);
    ASSERT_TRUE(read.signal.has_value());
    EXPECT_EQ(read.signal->number, 11);
    EXPECT_EQ(read.signal->name, "SIGSEGV");
    EXPECT_EQ(read.signal->code, 1);
    EXPECT_EQ(read.signal->address, 0xdeadbeefu);
    EXPECT_EQ(read.signal->thread, 4712);
    EXPECT_EQ(read.dumpFile, "prog-4711.dmp");
    EXPECT_TRUE(read.dumpTruncated);
    // The writer sorts by first mapping: the executable comes first.
    ASSERT_EQ(read.modules.size(), 2u);
    // The executable's mapping starts at 0x400000, below libc's 0x7f0000000000, so
    // written.modules[1] is read back as modules[0].
    const auto& prog = read.modules[0];
    const auto& libc = read.modules[1];
    EXPECT_EQ(prog.path, written.modules[1].path);
    EXPECT_EQ(prog.buildId, "");
    EXPECT_EQ(libc.path, "/usr/lib/libc.so.6");
    EXPECT_EQ(libc.buildId, "0123abcd");
    ASSERT_EQ(libc.mappings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& want = written.modules[0].mappings[i];
        EXPECT_EQ(libc.mappings[i].start, want.start);
        EXPECT_EQ(libc.mappings[i].end, want.end);
        EXPECT_EQ(libc.mappings[i].offset, want.offset);
        EXPECT_EQ(libc.mappings[i].perms, want.perms);
    }
}

TEST(ModuleMap, BoundsRefuseAWrittenMapPastThem) {
    const std::string xml = moduleMapXml(writtenMap());
    struct Case {
        const char* what;
        ModuleMapBounds bounds;
        std::optional<FormatErrorCode> code;
    };
    // The map has two modules and at most two mappings in one module, so bounds of exactly {2, 2}
    // pass and lowering either to 1 must refuse: each bound is the largest count allowed.
    const Case cases[] = {
        {"at the bounds", {2, 2}, std::nullopt},
        {"one module too many", {1, 2}, FormatErrorCode::ModuleMapTooLarge},
        {"one mapping too many", {2, 1}, FormatErrorCode::ModuleMapTooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { parseModuleMap(xml, c.bounds); }), c.code) << c.what;
}

}  // namespace

namespace {

using namespace ostrel::registry;

// The record in a real hive of a temporary folder: what the capture writes, faultpost reads.
TEST(ReportRecord, WrittenRecordReadsBackAndIsNeverWrittenTwice) {
    ostrel::test::TempHives hives;
    // The name comes from reportName with a non-ASCII executable, and each file pairs a path with
    // a 40-character digest, so both paths and hashes go through the UTF-8 to wide-text
    // conversion.
    const ReportRecord record{reportName("caf\xC3\xA9 prog", 1797000000, 4711),
                              {{"/var/crash/caf\xC3\xA9-4711.dmp", std::string(40, 'a')},
                               {"/var/crash/caf\xC3\xA9-4711-dllmap.xml", std::string(40, 'b')}},
                              kStatusPending};
    writeReportRecord(record);

    HKEY key;
    // The key is opened by the history path plus the record name converted to wide text, which
    // finds the record only if the writer named its key by the same conversion.
    ASSERT_EQ(RegOpenKeyEx(
                  reportRoot(),
                  std::wstring(kReportHistoryKeyPath) + L"\\" + ostrel::text::fromUtf8(record.name),
                  KEY_READ, key),
              ERROR_SUCCESS);
    const auto status = readReportStatus(key);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->malformed);
    EXPECT_EQ(status->value, kStatusPending);
    const auto files = readRecordedFiles(key);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), record.files.size());
    // The reader's order is not checked: each written path and digest pair, converted to wide
    // text, is only looked for somewhere in the list read back.
    for (const RecordedFile& file : record.files) {
        const std::pair<std::wstring, std::wstring> read{ostrel::text::fromUtf8(file.path),
                                                         ostrel::text::fromUtf8(file.sha1)};
        EXPECT_NE(std::find(files->begin(), files->end(), read), files->end()) << file.path;
    }

    // A second capture of the same name must not merge into the first one's record.
    EXPECT_EQ(failureOf([&] { writeReportRecord(record); }), FormatErrorCode::CannotStoreRecord);
}

}  // namespace
