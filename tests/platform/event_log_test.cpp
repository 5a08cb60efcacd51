// logEvent received by a local datagram socket standing in for /dev/log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "faultpost/eventlog/event_log.h"
#include "tests/support/environment.h"
#include "tests/support/syslog_capture.h"

TEST(EventLog, SeverityMsgIdAndRenderedText) {
    ostrel::test::SyslogCapture log;
    struct Case {
        int severity;
        std::string pri, msgId, message;
    };
    const Case cases[] = {
        {0, "<11>", "0xC0000001",
         "OSTREL Error. The detailed information is : crash in /tmp/a%1 b\r\n"},
        {1, "<12>", "0x80000002",
         "OSTREL Warning. The detailed information is : crash in /tmp/a%1 b\r\n"},
        {2, "<14>", "0x40000003", "OSTREL Information : crash in /tmp/a%1 b\r\n"},
        {7, "<14>", "0x40000003", "OSTREL Information : crash in /tmp/a%1 b\r\n"},
    };
    for (const auto& c : cases) {
        faultpost::logEvent(static_cast<faultpost::EventSeverity>(c.severity),
                            L"crash in /tmp/a%1 b");
        std::string got = log.receive();
        EXPECT_EQ(got.rfind(c.pri + "1 ", 0), 0u) << got;
        EXPECT_NE(got.find(" OSTREL " + std::to_string(getpid()) + " " + c.msgId + " - "),
                  std::string::npos)
            << got;
        EXPECT_EQ(got.substr(got.size() - c.message.size()), c.message) << got;
    }
}

// With no logger listening the event is dropped: the call returns, nothing escapes, and the next
// event still reaches a logger that listens again.
TEST(EventLog, MissingSocketIsIgnored) {
    ostrel::test::SyslogCapture log;
    {
        ostrel::test::EnvironmentGuard environment;
        environment.set("OSTREL_SYSLOG_SOCKET", log.path() + ".missing");
        EXPECT_NO_THROW(faultpost::logEvent(faultpost::EventSeverity::Error, L"nobody listens"));
    }
    EXPECT_EQ(log.receiveQueued(), "");
    faultpost::logEvent(faultpost::EventSeverity::Information, L"someone listens");
    const std::string got = log.receive();
    EXPECT_NE(got.find("OSTREL Information : someone listens"), std::string::npos) << got;
}
