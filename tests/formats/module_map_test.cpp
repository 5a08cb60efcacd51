// The module map carries text from the crashed process (paths, arguments) of any bytes; it must
// stay well-formed XML whatever they are. xmllint, a parser no one here wrote, judges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/module_map_writer.h"
#include "platform/text/xml_escape.h"

namespace {

struct EscapeCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(ModuleMapEscape, MarkupLineBreaksAndBadBytes) {
    const std::string fffd = "\xEF\xBF\xBD";
    const EscapeCase cases[] = {
        {"markup", "a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
        {"line breaks kept as references", "x\ty\nz\r", "x&#9;y&#10;z&#13;"},
        {"valid UTF-8 stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xA5",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xA5"},
        {"a Latin-1 byte", "caf\xE9", "caf" + fffd},
        {"control characters XML cannot carry", std::string("a\x01\x1F", 3) + std::string(1, '\0'),
         "a" + fffd + fffd + fffd},
        {"truncated sequence", "\xE2\x82", fffd + fffd},
        {"overlong encoding of '/'", "\xC0\xAF", fffd + fffd},
        {"UTF-16 surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"non-character U+FFFE", "\xEF\xBF\xBE", fffd},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(ostrel::text::escapeXml(c.in, ostrel::text::XmlEscape::AnyBytes), c.out)
            << c.what;
}

TEST(ModuleMapDocument, HostileProcessTextStaysWellFormed) {
    using namespace ostrel::formats::module_map;
    ModuleMap map;
    map.process.pid = 4711;
    map.process.uid = 1000;
    map.process.executable = "/opt/w\xE9ird <dir>/prog\n\"x\"";
    map.process.arguments = {"prog", "]]><!--", std::string("\x01\xFF\0z", 4), "&amp;"};
    map.process.timeUtc = "2026-12-16T15:04:05Z";
    map.process.kernelRelease = "6.1.0";
    map.signal = {11, "SIGSEGV", 1, 0x10, 4712};
    map.dumpFile = "prog-4711.dmp";
    map.truncated = true;
    map.modules = {
        {"/usr/lib/libz.so.1", "abcd", {{0x7f0000002000, 0x7f0000003000, 0, "r--p"}}},
        {"/opt/\xE9/prog", "", {{0x400000, 0x401000, 0x1000, "r-xp"}}},
    };
    const std::string xml = moduleMapXml(map);

    char path[] = "/tmp/module_map_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, xml.data(), xml.size()), static_cast<ssize_t>(xml.size()));
    close(fd);
    const std::string command = std::string("xmllint --noout ") + path + " 2>&1";
    const int status = std::system(command.c_str());
    std::remove(path);
    EXPECT_EQ(status, 0) << xml;

    // Modules in ascending order of their first mapping; the flag and numbers as documented.
    EXPECT_LT(xml.find("/opt/"), xml.find("/usr/lib/libz.so.1")) << xml;
    EXPECT_NE(xml.find("<dump file=\"prog-4711.dmp\" truncated=\"true\"/>"), std::string::npos);
    EXPECT_NE(xml.find("address=\"0x0000000000000010\""), std::string::npos);
    EXPECT_NE(xml.find("start=\"0x0000000000400000\""), std::string::npos);
}

}  // namespace
