#include "platform/impl/run_opener.h"

#include "core/registry.h"
#include "platform/mount_tools.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <optional>

using namespace std::chrono_literals;

namespace {
// How a run of an opener ended: not started, still running after the wait, or with its exit
// code.
struct OpenerRun {
    bool started = false;
    std::optional<int> exitCode;
};

QCoro::Task<OpenerRun> runOpener(QString program, QStringList arguments) {
    auto* opener = new QProcess();
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start(program, arguments);
    OpenerRun run;
    run.started = co_await waitForProcessStart(*opener, Registry::instance().scaled(10s));
    if (run.started && co_await waitForProcessEnd(*opener, Registry::instance().scaled(30s))) {
        run.exitCode = opener->exitStatus() == QProcess::NormalExit ? opener->exitCode() : -1;
    }
    // Deleted only after the wait: QCoro drops a resumption whose sender is gone. An opener
    // that keeps running (the file manager itself) is left to run, and cleaned up at its end.
    if (opener->state() == QProcess::NotRunning) {
        opener->deleteLater();
    } else {
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    }
    co_return run;
}
} // namespace

QCoro::Task<bool> openFolder(QString program, QString path, bool byExitCode) {
    const bool controls = std::any_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (!QDir::isAbsolutePath(path) || controls) {
        co_return false;
    }
    QStringList arguments;
    arguments.append(path);
    const OpenerRun run = co_await runOpener(std::move(program), std::move(arguments));
    co_return run.started && (!byExitCode || run.exitCode.value_or(0) == 0);
}
