#include "platform/impl/run_opener.h"

#include "core/registry.h"
#include "platform/mount_tools.h"

#include <QProcess>

using namespace std::chrono_literals;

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
