// .reg text: export and import are inverse, and a bad import changes nothing.
#include <gtest/gtest.h>

#include "platform/registry/regfile.h"
#include "tests/support/files.h"
#include "tests/support/temp_stores.h"

using namespace ostrel::registry;
using ostrel::test::readFile;
using ostrel::test::TempHives;

namespace {

// The exact text the exporter must give back: value names and data with escaped quotes and
// backslashes, non-ASCII text, a default value, typed hex data, a binary value continued onto a
// second line by a trailing backslash, an empty value, and data of unusual shape, such as a dword
// of two bytes.
const char* kReport = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Calvex\OSTREL\QualityReport\History\crash-1]
"status"=dword:00000000

[HKEY_CURRENT_USER\Software\Calvex\OSTREL\QualityReport\History\crash-1\Files]
"/var/crash/ostrel core.dmp"="2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"
"/var/crash/modules.xml"="da39a3ee5e6b4b0d3255bfef95601890afd80709"
"pid"=dword:000004d2
"C:\\quoted \"name\""="back\\slash \"quote\" café 日本"
@="default value"
"expand"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00
"multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"qword"=hex(b):ff,ff,ff,ff,ff,ff,ff,7f
"binary"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\
  15,16,17,18,19,1a,1b,1c,1d,1e,1f,20
"empty"=hex:
"odd sz"=hex(1):61,00,0a,00,62,00,00,00
"short dword"=hex(4):01,02

)";

// A .reg file as regedit writes it by default: UTF-16LE (with the byte order mark in `text`).
std::string utf16Le(std::u16string_view text) {
    // Each UTF-16 unit is written low byte first; for example U+FEFF gives the bytes 0xFF then
    // 0xFE. Surrogates are copied unit by unit, so an unpaired one stays unpaired.
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

}  // namespace

// The export must match kReport byte for byte, including order and line endings. Removing the user
// hive and importing the exported text shows that this text alone rebuilds the same content,
// whether the path names the root as HKCU or in full.
TEST(RegFile, ImportThenExportReproducesTheContent) {
    TempHives hives;
    std::string error;
    ASSERT_TRUE(importText(kReport, error)) << error;
    std::string out;
    ASSERT_EQ(exportTree(L"HKCU\\Software\\Calvex\\OSTREL\\QualityReport\\History\\crash-1", out),
              ERROR_SUCCESS);
    EXPECT_EQ(out, kReport);

    // And the export imports back into an empty hive as the same content.
    std::filesystem::remove(hives.user());
    ASSERT_TRUE(importText(out, error)) << error;
    std::string again;
    ASSERT_EQ(
        exportTree(L"HKEY_CURRENT_USER\\Software\\Calvex\\OSTREL\\QualityReport\\History\\crash-1",
                   again),
        ERROR_SUCCESS);
    EXPECT_EQ(again, kReport);
}

TEST(RegFile, DeletionLinesRemoveKeysAndValues) {
    TempHives hives;
    std::string error;
    ASSERT_TRUE(importText(kReport, error)) << error;
    // These lines end in CRLF while kReport uses LF, so the reader accepts both; "=-" deletes one
    // value and "[-...]" deletes a key with everything below it.
    ASSERT_TRUE(importText(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Calvex\\OSTREL\\QualityReport\\History\\crash-1]\r\n"
        "\"status\"=-\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Calvex\\OSTREL\\QualityReport\\History\\crash-1\\Files]"
        "\r\n",
        error))
        << error;
    std::string out;
    ASSERT_EQ(exportTree(L"HKCU\\Software\\Calvex\\OSTREL\\QualityReport\\History", out),
              ERROR_SUCCESS);
    // crash-1 is left with no value and no Files subkey, yet each key still exports its header
    // line followed by a blank line.
    EXPECT_EQ(out,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Calvex\\OSTREL\\QualityReport\\History]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Calvex\\OSTREL\\QualityReport\\History\\crash-1]\n\n");
}

// Each bad text starts with lines that would create a key and a value. The user hive bytes must
// equal the snapshot afterwards, so nothing is applied unless the whole text parses. Only the
// start of the error message is compared.
TEST(RegFile, MalformedImportNamesTheLineAndChangesNothing) {
    TempHives hives;
    std::string error;
    ASSERT_TRUE(importText(kReport, error)) << error;
    const std::string before = readFile(hives.user());
    const std::string head =
        "Windows Registry Editor Version "
        "5.00\n\n[HKEY_CURRENT_USER\\Software\\New]\n\"ok\"=dword:1\n";
    struct Case {
        std::string text;
        std::string error;
    };
    // dword:123456789 has nine hex digits, more than a dword holds; "\\q" is not an accepted
    // escape; and the hex line ending in a continuation backslash has no following line.
    const std::vector<Case> cases = {
        {head + "\"bad\"=dword:123456789\n", "line 5: malformed dword data"},
        {head + "\"bad\"=hex:0g\n", "line 5: malformed hex data"},
        {head + "\"bad\"=\"unterminated\n", "line 5: malformed string data"},
        {head + "\"bad\"=\"a\\qb\"\n", "line 5: malformed string data"},
        {head + "\"no equals\"\n", "line 5: missing \"=\""},
        {head + "[HKEY_USERS\\x]\n", "line 5: unknown root key"},
        {head + "\"x\"=hex:01,\\\n", "line 5: malformed hex data"},
        // Names that do not decode exactly are refused, not replaced.
        {head + "[HKEY_CURRENT_USER\\Software\\a\xC0\xAF"
                "b]\n",
         "line 5: not UTF-8 text"},
        {head + "\"v\xED\xA0\x80\"=dword:1\n", "line 5: not UTF-8 text"},
        {head + "\"v\"=\"\xF4\x90\x80\x80\"\n", "line 5: not UTF-8 text"},
        {utf16Le(u"\uFEFFWindows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\"
                 u"New]\n\"ok\"=dword:1\n\"v\xD800\"=dword:1\n"),
         "line 5: not UTF-16 text"},
        {"REGEDIT4\n", "line 1: missing \"Windows Registry Editor Version 5.00\" header"},
        {"Windows Registry Editor Version 5.00\n\"v\"=dword:1\n", "line 2: value outside a key"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_FALSE(importText(c.text, err)) << c.text;
        EXPECT_EQ(err.substr(0, c.error.size()), c.error) << err;
        EXPECT_EQ(readFile(hives.user()), before);
    }
}
