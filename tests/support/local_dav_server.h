#pragma once

#include "support/local_server_process.h"
#include "support/tracked_temp_dir.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// What the WebDAV servers of the tests share: one folder served to one user with Basic
// authentication, a work folder of the server's own that holds its htpasswd file (so the
// password never reaches a command line), and the server's process on a free loopback port.
// Several can run at once.
class LocalDavServer {
public:
    // With an empty `root` the server gets a fresh temporary folder of its own.
    LocalDavServer(QString user, QString password, QString root);
    virtual ~LocalDavServer();
    LocalDavServer(const LocalDavServer&) = delete;
    LocalDavServer& operator=(const LocalDavServer&) = delete;

    // Starts the server and waits until it answers HTTP on its port; false (see errorString)
    // when it does not within `bound`.
    virtual bool start(std::chrono::milliseconds bound = std::chrono::seconds(20)) = 0;
    // Ends the server and waits for it; safe to call twice.
    void stop() { _server.stop(); }
    bool isRunning() const { return _server.isRunning(); }

    // The drive's base address.
    virtual QString url() const = 0;
    quint16 port() const { return _server.port(); }
    // The folder being served.
    QString root() const { return _root; }
    // A path below the served folder.
    QString filePath(const QString& relative) const;
    QString user() const { return _user; }
    QString password() const { return _password; }

    QString errorString() const { return _error.isEmpty() ? _server.errorString() : _error; }
    // What the server wrote to its standard error so far.
    virtual QString log() const { return _server.log(); }

protected:
    // The htpasswd file in the work folder, written for the user; none when it cannot be.
    std::optional<QString> writeHtpasswd();
    // The log file `name` of the work folder, then the server's standard error.
    QString workLog(const QString& name) const;

    QString _user;
    QString _password;
    QString _root;
    TrackedTempDir _work;
    std::unique_ptr<TrackedTempDir> _ownRoot;
    LocalServerProcess _server;
    QString _error;
};
