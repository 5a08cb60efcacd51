// A local datagram socket standing in for /dev/log: $OSTREL_SYSLOG_SOCKET names it while the
// owner lives, and each event-log message sent there can be read back.
#pragma once

#include <string>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace ostrel::test {

class SyslogCapture {
  public:
    // Throws when the socket cannot be made.
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture&) = delete;
    SyslogCapture& operator=(const SyslogCapture&) = delete;

    const std::string& path() const { return path_; }
    // The next message; empty when none arrives within a bound generous enough for a loaded
    // machine, so a test waits for a message but never hangs.
    std::string receive();
    // The next message if one is already queued, else empty (never waits).
    std::string receiveQueued();

  private:
    TempDir dir_{"ostrel-syslog"};
    std::string path_ = dir_.file("log.sock");
    int fd_ = -1;
    EnvironmentGuard environment_;
};

}  // namespace ostrel::test
