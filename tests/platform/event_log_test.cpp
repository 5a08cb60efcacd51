// logEvent received by a local datagram socket standing in for /dev/log.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "faultpost/eventlog/event_log.h"

namespace {

class LogSocket {
  public:
    LogSocket() {
        path_ =
            (std::filesystem::temp_directory_path() / ("log-" + std::to_string(getpid()))).string();
        unlink(path_.c_str());
        fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setenv("OSTREL_SYSLOG_SOCKET", path_.c_str(), 1);
    }
    ~LogSocket() {
        close(fd_);
        unlink(path_.c_str());
        unsetenv("OSTREL_SYSLOG_SOCKET");
    }
    std::string receive() {
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

TEST(EventLog, SeverityMsgIdAndRenderedText) {
    LogSocket log;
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

TEST(EventLog, MissingSocketIsIgnored) {
    setenv("OSTREL_SYSLOG_SOCKET", "/nonexistent/dir/log", 1);
    faultpost::logEvent(faultpost::EventSeverity::Error,
                        L"nobody listens");  // must neither throw nor crash
    unsetenv("OSTREL_SYSLOG_SOCKET");
    SUCCEED();
}
