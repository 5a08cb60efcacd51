// The environment faultpost is started with: a UTF-8 charset whatever the crashed process's
// locale, its language and formats untouched.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "crash/handler/hand_off.h"

namespace {

using Entries = std::set<std::string>;

std::string categories(const std::string& value) {
    std::string out;
    for (const char* name :
         {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_PAPER",
          "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
        out += std::string(out.empty() ? "" : " ") + name + "=" + value;
    return out;
}

Entries split(const std::string& text) {
    Entries out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(' ', start);
        out.insert(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

TEST(HandOffEnvironment, TheCharsetBecomesUtf8AndNothingElseChanges) {
    struct Case {
        std::string before, after;  // entries separated by spaces
    };
    const Case cases[] = {
        // Already UTF-8, by whichever variable decides: left alone.
        {"PATH=/bin LANG=C.UTF-8", "PATH=/bin LANG=C.UTF-8"},
        {"LC_ALL=C.UTF-8 LANG=C", "LC_ALL=C.UTF-8 LANG=C"},
        {"LC_CTYPE=C.UTF-8 LANG=C LC_MESSAGES=C", "LC_CTYPE=C.UTF-8 LANG=C LC_MESSAGES=C"},
        // Another charset, or none set: only LC_CTYPE changes.
        {"PATH=/bin", "PATH=/bin LC_CTYPE=C.UTF-8"},
        {"LANG=C LC_TIME=POSIX", "LANG=C LC_TIME=POSIX LC_CTYPE=C.UTF-8"},
        {"LANG=C.UTF-8 LC_CTYPE=POSIX", "LANG=C.UTF-8 LC_CTYPE=C.UTF-8"},
        {"LANG=xx_NOWHERE.UTF-8", "LANG=xx_NOWHERE.UTF-8 LC_CTYPE=C.UTF-8"},
        {"LANG= LC_CTYPE=", "LANG= LC_CTYPE=C.UTF-8"},
        // LC_ALL would override LC_CTYPE: its value goes to every other category instead.
        {"LC_ALL=C LANG=C.UTF-8", "LANG=C.UTF-8 LC_CTYPE=C.UTF-8 " + categories("C")},
        {"LC_ALL=POSIX LC_MESSAGES=C.UTF-8 LC_CTYPE=C.UTF-8",
         "LC_CTYPE=C.UTF-8 " + categories("POSIX")},
    };
    for (const Case& c : cases) {
        const Entries before = split(c.before);
        const std::vector<std::string> after =
            ostrel::crash::withUtf8Charset({before.begin(), before.end()});
        EXPECT_EQ(Entries(after.begin(), after.end()), split(c.after)) << c.before;
        EXPECT_EQ(after.size(), split(c.after).size()) << c.before << ": an entry twice";
    }
}

}  // namespace
