// The product event received by a local datagram socket standing in for /dev/log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/syslog/product_event.h"
#include "tests/support/environment.h"
#include "tests/support/syslog_capture.h"

TEST(EventLog, SeverityMsgIdAndRenderedText) {
    // One capture serves every case, and each send is read back by the receive that follows it,
    // before the next case sends.
    ostrel::test::SyslogCapture log;
    using ostrel::syslog::Severity;
    struct Case {
        Severity severity;
        std::string pri, msgId, message;
    };
    // The last case casts 7, which no named severity here uses, and expects the Information PRI,
    // id and wording, so an unknown severity is logged as information.
    const Case cases[] = {
        {Severity::Error, "<11>", "0xC0000001",
         "OSTREL Error. The detailed information is : crash in /tmp/a%1 b\r\n"},
        {Severity::Warning, "<12>", "0x80000002",
         "OSTREL Warning. The detailed information is : crash in /tmp/a%1 b\r\n"},
        {Severity::Information, "<14>", "0x40000003", "OSTREL Information : crash in /tmp/a%1 b\r\n"},
        {static_cast<Severity>(7), "<14>", "0x40000003", "OSTREL Information : crash in /tmp/a%1 b\r\n"},
    };
    for (const auto& c : cases) {
        ostrel::syslog::sendProductEvent(c.severity, "crash in /tmp/a%1 b");
        std::string got = log.receive();
        // rfind with position 0 matches only at the start, so the datagram must open with the PRI
        // followed by "1 ".
        EXPECT_EQ(got.rfind(c.pri + "1 ", 0), 0u) << got;
        EXPECT_NE(got.find(" OSTREL " + std::to_string(getpid()) + " " + c.msgId + " - "),
                  std::string::npos)
            << got;
        // Comparing the tail shows that "%1" passes through unformatted and that the line ends
        // with "\r\n".
        EXPECT_EQ(got.substr(got.size() - c.message.size()), c.message) << got;
    }
}

// With no logger listening the event is dropped: the call returns, nothing escapes, and the next
// event still reaches a logger that listens again.
TEST(EventLog, MissingSocketIsIgnored) {
    ostrel::test::SyslogCapture log;
    {
        ostrel::test::EnvironmentGuard environment;
        // Nothing binds this path beside the capture's own. The guard restores the variable when
        // the block ends, so the later send reaches the capture again.
        environment.set("OSTREL_SYSLOG_SOCKET", log.path() + ".missing");
        EXPECT_NO_THROW(
            ostrel::syslog::sendProductEvent(ostrel::syslog::Severity::Error, "nobody listens"));
    }
    EXPECT_EQ(log.receiveQueued(), "");
    ostrel::syslog::sendProductEvent(ostrel::syslog::Severity::Information, "someone listens");
    const std::string got = log.receive();
    EXPECT_NE(got.find("OSTREL Information : someone listens"), std::string::npos) << got;
}
