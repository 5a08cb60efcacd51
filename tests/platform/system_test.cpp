/*
 * Checks the system helpers: fresh GUIDs differ, carry version 4 and survive a text round trip,
 * and parsing accepts only the braced hex form. isServiceAccount is checked as root in forked
 * children that switch uid. tickCount is checked to rise at least 20 over a 20 ms sleep.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/account.h"
#include "platform/system/clock.h"
#include "platform/system/guid.h"

using namespace ostrel;

TEST(System, FreshGuidsAreVersion4AndDiffer) {
    Guid a = sys::newGuid();
    Guid b = sys::newGuid();
    EXPECT_NE(a, b);
    // The top four bits of Data3 hold the version, and the top two bits of Data4[0] hold the
    // variant 10.
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
    EXPECT_EQ(Guid::parse(a.toString()), a);
}

TEST(System, GuidTextAndMemoryLayout) {
    auto g = Guid::parse("{055ddb31-9F48-4F47-90F4-66EE0E69BDEE}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), "{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}");
    auto bytes = g->bytes();
    EXPECT_EQ(bytes[0], 0x31);  // Data1 little-endian
    // bytes[4] is the low byte of Data2 (0x9F48), and bytes[8] is Data4[0], kept in text order.
    EXPECT_EQ(bytes[4], 0x48);
    EXPECT_EQ(bytes[8], 0x90);
    for (const char* bad :
         {"", "055DDB31-9F48-4F47-90F4-66EE0E69BDEE", "{055DDB31-9F48-4F47-90F4-66EE0E69BDEX}",
          "{055DDB31+9F48-4F47-90F4-66EE0E69BDEE}"}) {
        EXPECT_FALSE(Guid::parse(std::string_view(bad))) << bad;
    }
}

TEST(System, ServiceAccountByUid) {
    if (geteuid() != 0) {
        EXPECT_EQ(sys::isServiceAccount(), getuid() < 1000 ? 1 : 0);
        return;
    }
    EXPECT_EQ(sys::isServiceAccount(), 1);
    struct Case {
        uid_t uid;
        int expected;
    };
    // nobody and daemon are system accounts; an unknown uid cannot be looked up.
    for (Case c : {Case{65534, 1}, Case{1, 1}, Case{424242, -1}}) {
        // The child's exit code is the result plus one, so -1 becomes 0, and 100 marks a failed
        // setuid.
        pid_t pid = fork();
        if (pid == 0) {
            if (setuid(c.uid) != 0)
                _exit(100);
            _exit(sys::isServiceAccount() + 1);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_EQ(WEXITSTATUS(st), c.expected + 1) << "uid " << c.uid;
    }
}

TEST(System, TickCountAdvancesInMilliseconds) {
    std::uint32_t a = sys::tickCount();
    usleep(20000);
    std::uint32_t b = sys::tickCount();
    // The unsigned cast keeps the difference right when the 32-bit count wraps between the calls.
    EXPECT_GE(static_cast<std::uint32_t>(b - a), 20u);
}
