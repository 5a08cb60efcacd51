#include "tools/pdconsole/event_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tools::pdconsole {

namespace {
constexpr int kEventSliceMs = 50;  // longest stretch of event processing between checks
constexpr int kPauseMs = 5;        // breath between checks when nothing is pending
}  // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSliceMs);
        QThread::msleep(kPauseMs);
    }
    return true;
}

}  // namespace tools::pdconsole
