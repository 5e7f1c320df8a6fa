#include "platform/mount_tools.h"

#include "core/registry.h"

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

QCoro::Task<void> runOpener(QString program, QStringList arguments) {
    auto* opener = new QProcess();
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start(program, arguments);
    if (co_await waitForProcessStart(*opener, Registry::instance().scaled(10s))) {
        co_await waitForProcessEnd(*opener, Registry::instance().scaled(30s));
    }
    // Deleted only after the wait: QCoro drops a resumption whose sender is gone. An opener
    // that keeps running (the file manager itself) is left to run, and cleaned up at its end.
    if (opener->state() == QProcess::NotRunning) {
        opener->deleteLater();
    } else {
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    }
}
