// packinspect accepts what faultpost writes and refuses each kind of damage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>

#include "crypto/public_encription_provider.h"
#include "crypto/signature_provider.h"
#include "crypto/symmetric_encription_provider.h"
#include "crypto/symmetric_key.h"
#include "faultpost/report/report.h"
#include "faultpost/report/zip_archive.h"
#include "formats/catalog.h"
#include "formats/pack_format.h"
#include "ostrel/build_settings.h"
#include "tests/packinspect/pack_fixture.h"
#include "tests/report/report_fixture.h"
#include "verify/inspect_error.h"
#include "verify/pack_inspector.h"

using namespace faultpost;
using namespace ostrel::crypto;
using namespace ostrel::verify;
using namespace ostrel::formats;
using fptest::readFile;
using fptest::shellQuote;
using fptest::wide;

namespace {

// One zip entry of a crafted package: its name in the archive and its bytes.
struct Entry {
    std::string name;
    std::string data;
};

// Builds PACK files around zip packages the test writes itself, so entries, catalog, secret and
// payload can each be made wrong on their own.
class PackInspect : public packtest::PackFixture {
  protected:
    // A PACK file made from the given entries and catalog lines, signed with the product key.
    std::string craftedPack(const std::vector<Entry>& entries,
                            const std::vector<std::pair<std::string, std::string>>& listed) {
        // The zip is written to a file and read back as bytes before it is wrapped.
        return packOf(craftedZip(entries, listed));
    }

    // The zip package of craftedPack, as bytes.
    std::string craftedZip(const std::vector<Entry>& entries,
                           const std::vector<std::pair<std::string, std::string>>& listed) {
        const std::string zipPath = dir.file("crafted.zip");
        // Truncating matters because the same crafted.zip path is reused on every call, and old
        // bytes must not remain.
        const int zipFd = open(zipPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(zipFd, 0);
        {
            // The inner scope ends the archive's life before the descriptor is closed and the file
            // read back.
            ZipArchive zip(zipFd);
            for (const auto& e : entries) {
                // Entries go in the given order, which the order case relies on, and catalog.xml
                // is written after all of them.
                zip.openEntry(e.name);
                zip.write(e.data.data(), e.data.size());
                zip.closeEntry();
            }
            // The catalog lists `listed`, which may differ from `entries` in names, hashes or
            // order; that disagreement is what CatalogAndEntriesMustAgree probes.
            Catalog catalog("crafted", ostrel::build::kDistributionTag);
            for (const auto& [name, hash] : listed) {
                catalog.beginFile(name);
                catalog.finishFile(hash);
            }
            // Signed with the product private key, matching the product public key that options()
            // hands to the inspector.
            SignatureProvider signer(wide(keys.product.privatePem),
                                     ostrel::build::kPrivateKeyPassphrase);
            const std::string text = catalog.text();
            signer.update(text.data(), text.size());
            const std::string file = catalogFileText(signer.sign(), text);
            zip.openEntry("catalog.xml");
            zip.write(file.data(), file.size());
            zip.close();
        }
        close(zipFd);
        return readFile(zipPath);
    }

    // A PACK file around the zip package `zipBytes`.
    std::string packOf(const std::string& zipBytes) {
        // The SymmetricKey is the secret the payload is encrypted under.
        SymmetricKey secret;
        PublicEncriptionProvider server(wide(keys.server1024.publicPem), "");
        // The encrypted secret fills the server key's size, 128 bytes for the 1024-bit key.
        std::string encrypted(static_cast<std::size_t>(server.size()), '\0');
        // Only 20 bytes of the secret are encrypted; the wrong-secret test below uses the same
        // length for a secret of valid length.
        server.encrypt(secret.data(), 20, reinterpret_cast<unsigned char*>(encrypted.data()));
        std::string payload(zipBytes.size(), '\0');
        // CFB64 keeps the ciphertext as long as the zip, so payload is sized to zipBytes.
        SymmetricEncriptionProvider(secret, CipherMode::Cfb64)
            .encrypt(zipBytes.data(), zipBytes.size(),
                     reinterpret_cast<unsigned char*>(payload.data()));
        const std::string pack = dir.file("crafted.pack");
        // The header records the encrypted secret's length; the file is header, encrypted secret,
        // then encrypted zip, in that order.
        const ostrel::formats::pack::Header header =
            ostrel::formats::pack::header(static_cast<std::uint32_t>(encrypted.size()));
        fptest::writeFile(pack, std::string(header.begin(), header.end()) + encrypted + payload);
        return pack;
    }

    // Returns the refusal text, or "(verified)" when inspectPack returns; exceptions of other
    // types propagate and fail the test.
    std::string failureOf(const InspectOptions& o) {
        try {
            inspectPack(o);
        } catch (const InspectError& e) {
            return e.what();
        }
        return "(verified)";
    }

    // The kind of refusal, for callers (a server) that act on it without reading the text.
    std::optional<InspectErrorCode> refusalOf(const InspectOptions& o) {
        // Like failureOf, but yields the refusal's code instead of its text.
        try {
            inspectPack(o);
        } catch (const InspectError& e) {
            return e.code();
        }
        return std::nullopt;
    }
};

}  // namespace

// Both ways of extracting: after verifying (a person's folder) and while verifying (the server's).
constexpr Extraction kExtractions[] = {Extraction::AfterVerifying, Extraction::WhileVerifying};

TEST_F(PackInspect, AcceptsWhatFaultpostWritesAndExtractsBaseNames) {
    // Two entries share the base name modules.xml, so extracting by base name must pick a new name
    // for the second one.
    const std::string pack = packagedByFaultpost({{"a/core.7", std::string(20000, '\x01')},
                                                  {"b/modules.xml", "<modules/>"},
                                                  {"c/modules.xml", "<other/>"}});
    for (const Extraction extraction : kExtractions) {
        SCOPED_TRACE(extraction == Extraction::WhileVerifying ? "while verifying" : "after verifying");
        // Each extraction mode gets its own folder, named by the enum's value.
        const std::string target = dir.file("extracted-" + std::to_string(static_cast<int>(extraction)));
        std::filesystem::create_directory(target);
        // A file already named core.7 must survive; the extracted one goes to core.7.2.
        fptest::writeFile(target + "/core.7", "already here");
        InspectOptions o = options(pack);
        o.extractDir = target;
        o.extraction = extraction;
        // Under umask 022, files would otherwise come out group- and world-readable, so the 0600
        // check below shows the inspector sets permissions itself; the old umask is restored right
        // after.
        const mode_t umaskBefore = umask(022);
        const InspectResult result = inspectPack(o);
        umask(umaskBefore);
        // 128 bytes, the encrypted secret's size under the 1024-bit server key.
        EXPECT_EQ(result.secretLength, 128u);
        EXPECT_EQ(result.unique, "inspected");
        EXPECT_EQ(result.lk, ostrel::build::kDistributionTag);
        EXPECT_EQ(result.product, "OSTREL");
        ASSERT_EQ(result.files.size(), 3u);
        EXPECT_EQ(result.files[0].name, "core.7");
        EXPECT_EQ(result.files[0].size, 20000u);
        EXPECT_EQ(result.files[0].hash, fptest::sha1Hex(std::string(20000, '\x01')));
        EXPECT_EQ(readFile(target + "/core.7"), "already here") << "never over an existing file";
        EXPECT_EQ(readFile(target + "/core.7.2"), std::string(20000, '\x01'));
        EXPECT_EQ(readFile(target + "/modules.xml"), "<modules/>");
        EXPECT_EQ(readFile(target + "/modules.xml.2"), "<other/>");
        // Crash data is readable by its owner only, and no temporary is left behind.
        for (const auto& file : result.files) {
            EXPECT_EQ(std::filesystem::status(file.extractedTo).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << file.extractedTo;
        }
        // Four files: the one already there and the three extracted, so no temporary was left
        // behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 4);
    }
}

TEST_F(PackInspect, RefusesEveryKindOfDamage) {
    const std::string pack = packagedByFaultpost({{"core.1", std::string(30000, 'z')}});
    const std::string bytes = readFile(pack);
    // Another 1024-bit key pair: the same size as the real server key but a different key.
    const auto otherServer = fptest::makeKeys(dir.path(), "other", 1024);
    auto damaged = [&](const std::string& name, std::string content) {
        const std::string path = dir.file(name);
        fptest::writeFile(path, content);
        return path;
    };
    std::string flipped = bytes;
    // Flips one bit at 10 + 128 + 100, past the start of the file, the header and the 128-byte
    // secret; the "tampered payload" case expects a refusal that names an entry.
    flipped[10 + 128 + 100] ^= 0x20;
    struct Case {
        const char* what;
        InspectOptions o;
        std::string reasonStart;
    } cases[] = {
        {"other server key",
         [&] {
             auto o = options(pack);
             // A private key that does not match the encrypting public key yields a wrong secret,
             // which fails as an unreadable payload rather than as a key error.
             o.serverKey = otherServer.privatePem;
             return o;
         }(),
         "payload is not a readable zip package"},
        {"2048-bit server key",
         [&] {
             auto o = options(pack);
             // A key of another size is refused outright with "wrong server key".
             o.serverKey = keys.server2048.privatePem;
             return o;
         }(),
         "wrong server key"},
        {"other product key",
         [&] {
             auto o = options(pack);
             // The server public key in place of the product key cannot verify the catalog
             // signature.
             o.productKey = keys.server1024.publicPem;
             return o;
         }(),
         "bad signature"},
        {"tampered payload", options(damaged("flipped.pack", flipped)), "entry \""},
        {"truncated payload", options(damaged("cut.pack", bytes.substr(0, bytes.size() - 30))),
         "payload is not a readable zip package"},
        {"no magic", options(damaged("magic.pack", "PACX" + bytes.substr(4))), "malformed PACK"},
        {"short file", options(damaged("short.pack", "PACK\0")), "malformed PACK"},
        {"wrong IV",
         [&] {
             auto o = options(pack);
             // A zero IV decrypts the payload into bytes that are no zip.
             o.ivHex = "0000000000000000";
             return o;
         }(),
         "payload is not a readable zip package"},
    };
    for (const auto& c : cases) {
        const std::string reason = failureOf(c.o);
        // rfind(prefix, 0) == 0 holds only when the reason starts with reasonStart; only that
        // start is fixed here.
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << c.what << ": " << reason;
    }
}

// Whether the secret's padding checks out must not show: a secret that does not decrypt fails
// where a wrong secret fails, with the same text.
TEST_F(PackInspect, SecretThatDoesNotDecryptFailsLikeAWrongSecret) {
    const std::string pack = packagedByFaultpost({{"core.3", std::string(5000, 'q')}});
    const std::string bytes = readFile(pack);
    PublicEncriptionProvider server(wide(keys.server1024.publicPem), "");
    // 128 bytes for the 1024-bit key; replacing exactly this many bytes keeps every later offset
    // of the file unchanged.
    const std::size_t secretSize = static_cast<std::size_t>(server.size());
    auto withSecret = [&](const std::string& name, const std::string& encrypted) {
        std::string changed = bytes;
        // The encrypted secret starts right after the header, so only the secret differs from the
        // good file.
        changed.replace(ostrel::formats::pack::kHeaderSize, secretSize, encrypted);
        const std::string path = dir.file(name);
        fptest::writeFile(path, changed);
        return options(path);
    };
    auto encryptedSecret = [&](std::size_t length) {
        // The byte 0x5a repeated `length` times, encrypted with the real server public key: it
        // decrypts cleanly but is not the secret.
        const std::string plain(length, '\x5a');
        std::string encrypted(secretSize, '\0');
        server.encrypt(reinterpret_cast<const unsigned char*>(plain.data()), length,
                       reinterpret_cast<unsigned char*>(encrypted.data()));
        return encrypted;
    };
    std::string flipped = bytes.substr(ostrel::formats::pack::kHeaderSize, secretSize);
    // One flipped bit in the middle of the encrypted secret makes its decryption fail.
    flipped[secretSize / 2] ^= 0x01;
    InspectOptions otherKey = options(pack);
    otherKey.serverKey = fptest::makeKeys(dir.path(), "other", 1024).privatePem;
    // A 20-byte wrong secret decrypts cleanly and fails only at the payload; every case below must
    // match this text exactly.
    const std::string wrongSecret = failureOf(withSecret("wrong.pack", encryptedSecret(20)));
    EXPECT_EQ(wrongSecret,
              "payload is not a readable zip package (wrong key, tampered or truncated)");
    const struct {
        const char* what;
        InspectOptions o;
    } cases[] = {
        {"secret of another length", withSecret("short-secret.pack", encryptedSecret(16))},
        {"damaged secret", withSecret("flipped-secret.pack", flipped)},
        {"zero secret", withSecret("zero-secret.pack", std::string(secretSize, '\0'))},
        {"other server key", otherKey},
    };
    // Identical texts mean a failed decryption cannot be told from a successful one that gave the
    // wrong secret.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.o), wrongSecret) << c.what;
}

TEST_F(PackInspect, CatalogAndEntriesMustAgree) {
    const std::string a = "alpha", b = "beta";
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::pair<std::string, std::string>> listed;
        std::string reason;
    } cases[] = {
        {"agreeing",
         {{"a", a}, {"b", b}},
         {{"a", fptest::sha1Hex(a)}, {"b", fptest::sha1Hex(b)}},
         "(verified)"},
        {"digest mismatch",
         {{"a", a}},
         {{"a", fptest::sha1Hex(b)}},
         "digest mismatch for entry 1 \"a\""},
        {"missing entry",
         {{"a", a}},
         {{"a", fptest::sha1Hex(a)}, {"b", fptest::sha1Hex(b)}},
         "missing entry: \"b\" is in the catalog only"},
        {"extra entry",
         {{"a", a}, {"b", b}},
         {{"a", fptest::sha1Hex(a)}},
         "extra entry: \"b\" is not in the catalog"},
        {"other order",
         {{"b", b}, {"a", a}},
         {{"a", fptest::sha1Hex(a)}, {"b", fptest::sha1Hex(b)}},
         "entry 1 is \"b\" but the catalog lists \"a\""},
        {"unsafe name",
         {{"..", a}},
         {{"..", fptest::sha1Hex(a)}},
         "entry name \"..\" cannot be extracted safely"},
    };
    // One target folder, emptied and recreated before every case and extraction mode.
    const std::string target = dir.file("x");
    for (const auto& c : cases) {
        for (const Extraction extraction : kExtractions) {
            std::filesystem::remove_all(target);
            std::filesystem::create_directory(target);
            // A fresh crafted PACK for every iteration, at the same path.
            InspectOptions o = options(craftedPack(c.entries, c.listed));
            o.extractDir = target;
            o.extraction = extraction;
            EXPECT_EQ(failureOf(o), c.reason) << c.what;
            // Not a file of a package that does not verify, not even a temporary.
            if (c.reason != "(verified)") {
                EXPECT_TRUE(std::filesystem::is_empty(target)) << c.what;
            }
        }
    }
    // The unsafe ".." entry holds "alpha"; no file of that name may appear in the folder above the
    // target.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "alpha"));
}

namespace {

// `zip` with a second central directory record for its first entry under `alias` (a name of the
// same length): two entries over one local header and one compressed stream, as zip bombs do.
std::string withAliasOfFirstEntry(std::string zip, const std::string& alias) {
    // Reads a little-endian number of `bytes` bytes at `at`, the byte order zip uses for its
    // fields.
    auto get = [&](std::size_t at, int bytes) {
        std::size_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(zip[at + static_cast<std::size_t>(i)]);
        return value;
    };
    // Writes a number back in the same byte order.
    auto put = [&](std::size_t at, int bytes, std::size_t value) {
        for (int i = 0; i < bytes; ++i)
            zip[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    // The last "PK\5\6" signature marks the end of central directory record.
    const std::size_t end = zip.rfind(std::string("PK\5\6", 4));
    // Offset 16 of that record holds the start of the central directory, whose first record
    // belongs to the first entry.
    const std::size_t first = get(end + 16, 4);
    // A central record is 46 fixed bytes plus its name, extra field and comment, whose lengths sit
    // at offsets 28, 30 and 32.
    const std::size_t size = 46 + get(first + 28, 2) + get(first + 30, 2) + get(first + 32, 2);
    std::string record = zip.substr(first, size);
    // The name begins at offset 46; an alias of the same length keeps the record's size and stored
    // name length correct.
    record.replace(46, alias.size(), alias);
    // The copy is placed right after the original and still points at the first entry's local
    // header and data.
    zip.insert(first + size, record);
    // The end record moved by `size` when the copy was inserted before it.
    const std::size_t moved = end + size;
    // Entry counts at offsets 8 and 10 each gain one, and the directory size at 12 grows by
    // `size`; the start at 16 stays, as the insertion lies after it.
    put(moved + 8, 2, get(moved + 8, 2) + 1);
    put(moved + 10, 2, get(moved + 10, 2) + 1);
    put(moved + 12, 4, get(moved + 12, 4) + size);
    return zip;
}

std::string noise(std::size_t size) {
    // Seeding with the size makes the bytes the same on every run, and random bytes barely
    // compress, so they inflate at a ratio near 1.
    std::mt19937 random(size);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

}  // namespace

// A package is inflated only within its bounds, and nothing of a refused one is written.
TEST_F(PackInspect, RefusesPackagesBeyondTheBoundsBeforeWritingAnything) {
    // 2u << 20 is 2 MiB (2097152 bytes), and 700u << 10 is 700 KiB.
    const std::string big = noise(2u << 20), part = noise(700u << 10);
    const std::string zeros(8u << 20, '\0');  // deflates about 1000:1
    auto listed = [](const std::vector<Entry>& entries) {
        std::vector<std::pair<std::string, std::string>> lines;
        for (const auto& e : entries)
            lines.emplace_back(e.name, fptest::sha1Hex(e.data));
        return lines;
    };
    auto zipOf = [&](const std::vector<Entry>& entries) {
        return craftedZip(entries, listed(entries));
    };
    auto bounded = [](auto set) {
        ReaderLimits limits;
        set(limits);
        return limits;
    };
    const ReaderLimits defaults;
    // 1u << 20 is a 1 MiB bound per entry, below the 2 MiB core.
    const ReaderLimits oneMiBEntries = bounded([](ReaderLimits& l) { l.maxEntryBytes = 1u << 20; });
    // Two 700 KiB entries: each is under 1 MiB, but together they come to 1400 KiB, past a 1 MiB
    // package bound.
    const std::vector<Entry> twice = {{"a", part}, {"b", part}};
    // The 8 MiB of zeros passes a raised ratio bound of 2000 but not the default one. The alias
    // case holds only "a" in its zip while the catalog lists both "a" and "b", so the added record
    // for "b" reuses the stream of "a".
    const struct {
        const char* what;
        std::string zip;
        ReaderLimits limits;
        std::string reasonStart;
    } cases[] = {
        {"within the bounds", zipOf({{"core", big}}), defaults, "(verified)"},
        {"entry past its bound", zipOf({{"core", big}}), oneMiBEntries,
         "entry \"core\" inflates to 2097152 bytes, more than the bound of 1 MiB per entry"},
        {"package past its bound", zipOf(twice),
         bounded([](ReaderLimits& l) { l.maxTotalBytes = 1u << 20; }),
         "the package inflates to more than the bound of 1 MiB"},
        {"ratio past its bound", zipOf({{"core", zeros}}), defaults, "entry \"core\" inflates "},
        {"ratio within a raised bound", zipOf({{"core", zeros}}),
         bounded([](ReaderLimits& l) { l.maxRatio = 2000; }), "(verified)"},
        {"two entries over one stream",
         withAliasOfFirstEntry(craftedZip({{"a", part}}, listed(twice)), "b"), defaults,
         "entries \"a\" and \"b\" overlap in the zip package"},
    };
    for (const auto& c : cases) {
        for (const Extraction extraction : kExtractions) {
            const std::string target = dir.file(std::string("out-") + c.what +
                                                std::to_string(static_cast<int>(extraction)));
            std::filesystem::create_directory(target);
            // Each case's zip is wrapped into a new PACK.
            InspectOptions o = options(packOf(c.zip));
            o.extractDir = target;
            o.extraction = extraction;
            o.limits = c.limits;
            const std::string reason = failureOf(o);
            EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << c.what << ": " << reason;
            if (c.reasonStart != "(verified)") {
                // A refused package leaves the target empty in both modes and reports ZipRefused,
                // which is checked by running the inspection again.
                EXPECT_TRUE(std::filesystem::is_empty(target)) << c.what;
                EXPECT_EQ(refusalOf(o), InspectErrorCode::ZipRefused) << c.what;
            }
        }
    }
}

TEST_F(PackInspect, CommandLineExitCodes) {
    const std::string pack = packagedByFaultpost({{"core.2", "dump"}});
    const std::string common = std::string(PACKINSPECT_BIN) + " " + shellQuote(pack) +
                               " --server-key " + shellQuote(keys.server1024.privatePem);
    const std::string good = common + " --product-key " + shellQuote(keys.product.publicPem);
    // Exit code 0 when the package verifies.
    EXPECT_EQ(fptest::run(good + " >/dev/null"), 0);
    const std::string listing = fptest::runOutput(good);
    EXPECT_NE(listing.find("signature:   verified"), std::string::npos) << listing;
    // The listing gives the hash, the size padded to the right, then the name; "dump" is 4 bytes.
    EXPECT_NE(listing.find(fptest::sha1Hex("dump") + "            4  core.2"), std::string::npos)
        << listing;
    // Exit code 1 when the package is refused, here for a bad signature.
    EXPECT_EQ(fptest::run(common + " --product-key " + shellQuote(keys.server1024.publicPem) +
                          " 2>/dev/null"),
              1);
    EXPECT_EQ(fptest::run(common + " 2>/dev/null"), 2) << "--product-key is required";
    // Bounds the package fits within still verify.
    EXPECT_EQ(fptest::run(good + " --max-entry-mb 1 --max-ratio 10 >/dev/null"), 0);
    // A zero ratio, trailing junk, a negative size, a size too large and a missing value are all
    // usage errors with exit code 2.
    for (const char* bad : {" --max-ratio 0", " --max-entry-mb 1x", " --stack-memory-mb -1",
                            " --max-total-mb 2000000000000", " --max-modules"}) {
        EXPECT_EQ(fptest::run(good + bad + " >/dev/null 2>&1"), 2) << bad;
    }
    // The bounds reach the reader: a package past one is refused, with the reason.
    const std::string large = packagedByFaultpost({{"core.5", noise(2u << 20)}});
    const std::string errors = dir.file("bound.err");
    EXPECT_EQ(fptest::run(std::string(PACKINSPECT_BIN) + " " + shellQuote(large) +
                          " --server-key " + shellQuote(keys.server1024.privatePem) +
                          " --product-key " + shellQuote(keys.product.publicPem) +
                          " --max-entry-mb 1 >/dev/null 2>" + shellQuote(errors)),
              1);
    // The refusal text reaches stderr with the program's name in front.
    EXPECT_EQ(readFile(errors),
              "packinspect: entry \"core.5\" inflates to 2097152 bytes, more than the bound of "
              "1 MiB per entry\n");
}

TEST_F(PackInspect, CommandLinePassPhraseOfTheServerKey) {
    const std::string pack = packagedByFaultpost({{"core.4", "dump"}});
    auto file = [&](const std::string& name, const std::string& content) {
        const std::string path = dir.file(name);
        fptest::writeFile(path, content);
        return path;
    };
    const std::string locked = dir.file("locked.pem");
    // Writes the server private key encrypted with AES-128-CBC under the pass phrase "two words",
    // read from a file.
    ASSERT_EQ(fptest::run("openssl pkey -in " + shellQuote(keys.server1024.privatePem) +
                          " -aes-128-cbc -out " + shellQuote(locked) +
                          " -passout file:" + shellQuote(file("pass", "two words\n"))),
              0);
    const std::string command = std::string(PACKINSPECT_BIN) + " " + shellQuote(pack) +
                                " --server-key " + shellQuote(locked) + " --product-key " +
                                shellQuote(keys.product.publicPem);
    const std::string missing = dir.file("no-such-file");
    // Only the first line of a pass phrase file is used, and a trailing CR LF or no line end at
    // all both work. A wrong first line leaves the key unreadable (exit 1), and giving both
    // options is a usage error (exit 2).
    const struct {
        const char* what;
        std::string options;
        std::string input;  // standard input
        int exitCode;
        std::string firstErrorLine;  // empty: nothing on stderr
    } cases[] = {
        {"first line of a file",
         " --server-key-passphrase-file " + shellQuote(file("a", "two words\nother words\n")), "",
         0, ""},
        {"line ending in CR LF", " --server-key-passphrase-file " + file("b", "two words\r\n"), "",
         0, ""},
        {"file without a line end", " --server-key-passphrase-file " + file("c", "two words"), "",
         0, ""},
        {"standard input", " --server-key-passphrase-file -", "two words\n", 0, ""},
        {"on the command line", " --server-key-passphrase 'two words'", "", 0,
         "packinspect: warning: --server-key-passphrase shows the pass phrase to every user of "
         "this machine; use --server-key-passphrase-file"},
        {"only the first line counts",
         " --server-key-passphrase-file " + file("d", "other words\ntwo words\n"), "", 1,
         "packinspect: cannot read the server private key " + locked},
        {"missing file", " --server-key-passphrase-file " + missing, "", 1,
         "packinspect: cannot read the pass phrase file " + missing},
        {"both", " --server-key-passphrase 'two words' --server-key-passphrase-file -", "", 2,
         "packinspect: give --server-key-passphrase or --server-key-passphrase-file, not both"},
    };
    const std::string errors = dir.file("stderr");
    for (const auto& c : cases) {
        // printf %s feeds the case's input on standard input without adding a newline; stdout is
        // dropped and stderr goes to a file.
        const int exitCode = fptest::run("printf %s " + shellQuote(c.input) + " | " + command +
                                         c.options + " >/dev/null 2>" + shellQuote(errors));
        EXPECT_EQ(exitCode, c.exitCode) << c.what;
        const std::string stderrText = readFile(errors);
        // With no newline, find returns npos and substr keeps the whole text, so a one-line
        // message compares whole.
        EXPECT_EQ(stderrText.substr(0, stderrText.find('\n')), c.firstErrorLine) << c.what;
    }
}
