#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

// A real WebDAV server for tests: `rclone serve webdav` on 127.0.0.1, on a free port, over a
// folder, with Basic authentication. The password reaches rclone through an htpasswd file in
// the server's own temporary folder, never through its command line. Several can run at once.
class WebDavServer {
public:
    // With an empty `root` the server gets a fresh temporary folder of its own.
    explicit WebDavServer(QString user = QStringLiteral("U"),
                          QString password = QStringLiteral("P"), QString root = {});
    ~WebDavServer();
    WebDavServer(const WebDavServer&) = delete;
    WebDavServer& operator=(const WebDavServer&) = delete;

    // Starts rclone and waits until it answers HTTP on its port; false (see errorString) when
    // it does not within `bound`. Extra rclone options may be set in `extraArgs` before.
    bool start(std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Ends rclone and waits for it; safe to call twice.
    void stop();
    bool isRunning() const;

    // The base address, "http://127.0.0.1:<port>/".
    QString url() const;
    quint16 port() const { return _port; }
    // The folder being served.
    QString root() const { return _root; }
    // A path below the served folder.
    QString filePath(const QString& relative) const;
    QString user() const { return _user; }
    QString password() const { return _password; }

    QString errorString() const { return _error; }
    // What rclone wrote to its standard error so far.
    QString log() const;

    QStringList extraArgs;

private:
    bool answers(quint16 port) const;

    QString _user;
    QString _password;
    QString _root;
    QTemporaryDir _work;
    std::unique_ptr<QTemporaryDir> _ownRoot;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
    QString _error;
    mutable QString _log;
};
