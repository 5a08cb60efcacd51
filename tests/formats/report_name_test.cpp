// Report names made from hostile executable names: one safe path component and key name that
// the capture, the registry and faultpost all read back the same.
#include <gtest/gtest.h>

#include <string>

#include "formats/report_record.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

using namespace ostrel::registry;
using namespace ostrel::formats;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

bool hasUnsafeCharacter(const std::wstring& name) {
    for (wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return true;
    }
    return false;
}

}  // namespace

TEST(ReportName, HostileExecutableNamesMakeOneSafeName) {
    struct Case {
        std::string executable;
        std::string part;  // the executable part of the report name
    };
    const Case cases[] = {
        {"crashme", "crashme"},
        {"caf\xC3\xA9 \xE6\x97\xA5-1.2", "caf\xC3\xA9 \xE6\x97\xA5-1.2"},
        // Overlong "/" and "\" decode to nothing but replacement characters.
        {"a\xC0\xAF"
         "b\xC1\x9C"
         "c",
         "a" + kFffd + kFffd + "b" + kFffd + kFffd + "c"},
        {"x\xED\xA0\x80y", "x" + repeat(kFffd, 3) + "y"},
        {"\xF4\x90\x80\x80", repeat(kFffd, 4)},
        {"a/b\\c", "a_b_c"},
        {"tab\there\nnl\x7F"
         "del\x1B[31m",
         "tab_here_nl_del_[31m"},
        {"next\xC2\x85line", "next_line"},    // C1 control
        {"\xE2\x80\xAEgpj.exe", "_gpj.exe"},  // right-to-left override
        {"", "process"},
        {".", "_"},
        {"..", "_."},
        {"....", "_..."},
        {".hidden", "_hidden"},
        {repeat("a", 255), repeat("a", kMaxReportExecutableBytes)},
        // Cut between characters, never inside one.
        {"a" + repeat("\xE6\x97\xA5", 84) + "b", "a" + repeat("\xE6\x97\xA5", 66)},
        {repeat("\xFF", 255), repeat(kFffd, kMaxReportExecutableBytes / 3)},
    };
    const std::time_t made = 1781654400;  // 2026-06-17 00:00:00 UTC
    const long pid = 4194304;             // the largest pid Linux hands out
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(reportExecutableName(c.executable), c.part);
        EXPECT_EQ(reportExecutableName(c.part), c.part);
        const std::string name = reportName(c.executable, made, pid);
        EXPECT_EQ(name, c.part + "-20260617-000000-4194304");
        // The folder's name and its key's name are the same text, within their limits.
        ASSERT_TRUE(ostrel::text::isUtf8(name));
        const std::wstring key = ostrel::text::fromUtf8(name);
        EXPECT_EQ(ostrel::text::toUtf8(key), name);
        EXPECT_FALSE(hasUnsafeCharacter(key));
        EXPECT_LE(key.size(), kMaxKeyNameChars);
        EXPECT_LE(name.size(), 255u);
        EXPECT_LE((c.part + "-4194304-dllmap.xml").size(), 255u);
        const auto parts = parseReportName(name);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->executable, c.part);
        EXPECT_EQ(parts->made, made);
        EXPECT_EQ(parts->pid, pid);
    }
}
