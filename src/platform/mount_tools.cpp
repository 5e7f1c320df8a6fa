#include "platform/mount_tools.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QProcess>

using namespace std::chrono_literals;

QCoro::Task<bool> waitForProcessStart(QProcess& process, std::chrono::milliseconds bound) {
    // QCoro's waitForStarted waits for `started` alone, so a program that cannot be run
    // would cost the whole bound.
    const QDeadlineTimer deadline(bound);
    while (process.state() == QProcess::Starting && !deadline.hasExpired()) {
        co_await qCoro(&process, &QProcess::stateChanged,
                       std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
    // A short-lived program may have run and ended already.
    co_return process.state() == QProcess::Running ||
        (process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart);
}

QCoro::Task<bool> waitForProcessEnd(QProcess& process, std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        co_await qCoro(&process, &QProcess::finished,
                       std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
    co_return process.state() == QProcess::NotRunning;
}
