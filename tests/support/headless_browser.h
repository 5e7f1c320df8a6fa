#pragma once

#include "core/completer.h"
#include "platform/url_opener.h"

#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// The system browser for tests: Debian's Chromium, headless, in a fresh profile. Each opened
// address runs one Chromium that loads it (following redirects) and prints the final page's
// DOM. Every Chromium still running is killed when this object goes.
class HeadlessBrowser : public UrlOpener {
public:
    HeadlessBrowser();
    ~HeadlessBrowser() override;

    QCoro::Task<bool> openUrl(QUrl url) override;

    QList<QUrl> opened() const { return _opened; }
    // Runs the event loop until the last Chromium has exited; gives what it printed as the
    // DOM of the page it ended on (empty when it did not finish in time).
    QString waitForDom(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    static QString program() { return QStringLiteral("/usr/bin/chromium"); }

private:
    struct Run {
        std::unique_ptr<QProcess> process;
        std::unique_ptr<QTemporaryDir> profile;
    };
    std::vector<Run> _runs;
    QList<QUrl> _opened;
};

// A URL opener that only records the address (and can be told to fail), for tests that play
// the browser's part themselves.
class RecordingUrlOpener : public UrlOpener {
public:
    explicit RecordingUrlOpener(bool succeed = true) : _succeed(succeed) {}
    QCoro::Task<bool> openUrl(QUrl url) override;
    // From now on openUrl answers only when release() is called (a browser slow to start).
    void hold() { _held = true; }
    void release() { _release.complete(true); }
    // From now on openUrl fails with `message`, as a system without a handler does.
    void failWith(QString message) { _failure = std::move(message); }
    QList<QUrl> opened() const { return _opened; }
    // Runs the event loop until an address was opened.
    bool waitForOpen(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    bool _succeed;
    std::optional<QString> _failure;
    bool _held = false;
    Completer<bool> _release;
    QList<QUrl> _opened;
};
