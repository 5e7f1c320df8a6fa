/*
 * Two UrlOpener test doubles: HeadlessBrowser starts one Chromium process per address, each with
 * its own temporary profile, and reads its standard output as the page DOM. RecordingUrlOpener
 * only records the address, and can be held back or made to fail.
 */
#include "support/headless_browser.h"

#include "core/app_error.h"

#include <QCoroProcess>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

HeadlessBrowser::HeadlessBrowser() = default;

HeadlessBrowser::~HeadlessBrowser() {
    for (Run& run : _runs) {
        // Processes are killed before _runs is destroyed, so no QProcess is deleted while its
        // child still runs.
        if (run.process->state() != QProcess::NotRunning) {
            run.process->kill();
            run.process->waitForFinished(10000);
        }
    }
}

QCoro::Task<bool> HeadlessBrowser::openUrl(QUrl url) {
    _opened.append(url);
    Run run{std::make_unique<QProcess>(), std::make_unique<QTemporaryDir>()};
    run.process->setProgram(program());
    run.process->setArguments({
        QStringLiteral("--headless"),
        QStringLiteral("--no-sandbox"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-quic"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--user-data-dir=") + run.profile->path(),
        QStringLiteral("--dump-dom"),
        url.toString(QUrl::FullyEncoded),
    });
    run.process->setProcessChannelMode(QProcess::SeparateChannels);
    QProcess* process = run.process.get();
    // The Run moves into _runs before the await, so the process outlives this coroutine frame; the
    // raw pointer stays valid because moving the unique_ptr does not move the QProcess.
    _runs.push_back(std::move(run));
    co_return co_await qCoro(process).start(QIODevice::ReadOnly, std::chrono::seconds(10));
}

QString HeadlessBrowser::waitForDom(std::chrono::milliseconds timeout) {
    if (_runs.empty()) {
        return {};
    }
    // Only the most recent run is waited on; earlier ones keep running until the destructor.
    QProcess* process = _runs.back().process.get();
    if (process->state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
        // The timer and the finished signal both quit the same loop, whichever comes first.
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (process->state() != QProcess::NotRunning) {
        return {};
    }
    return QString::fromUtf8(process->readAllStandardOutput());
}

QCoro::Task<bool> RecordingUrlOpener::openUrl(QUrl url) {
    _opened.append(url);
    if (_held) {
        co_await _release.wait();
    }
    if (_failure) {
        throw AppError(*_failure);
    }
    co_return _succeed;
}

bool RecordingUrlOpener::waitForOpen(std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (_opened.isEmpty() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !_opened.isEmpty();
}
