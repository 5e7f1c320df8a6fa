/*
 * Runs rclone's WebDAV server over `_root` on loopback, with a password file and a configuration
 * path inside the work folder.
 */
#include "support/webdav_server.h"

#include <QStandardPaths>

QString WebDavServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

bool WebDavServer::start(std::chrono::milliseconds bound) {
    // Any earlier run is stopped and the last error cleared, so an error reported now belongs to
    // this start.
    stop();
    _error.clear();
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty()) {
        _error = QStringLiteral("rclone is not installed");
        return false;
    }
    const std::optional<QString> htpasswd = writeHtpasswd();
    if (!htpasswd) {
        // The password file could not be written, and no error text is set here.
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The configuration path lies in the work folder, so rclone reads no configuration of the
    // user's.
    env.insert(QStringLiteral("RCLONE_CONFIG"), _work.filePath(QStringLiteral("rclone.conf")));
    // The command line is a function of the port, so `_server` can build it for whichever port it
    // settles on; `extraArgs` go last.
    const auto args = [&](quint16 port) {
        return QStringList{QStringLiteral("serve"),
                           QStringLiteral("webdav"),
                           _root,
                           QStringLiteral("--addr"),
                           QStringLiteral("127.0.0.1:%1").arg(port),
                           QStringLiteral("--htpasswd"),
                           *htpasswd,
                           QStringLiteral("--dir-cache-time"),
                           QStringLiteral("0s")} +
               extraArgs;
    };
    return _server.start(rclone, args, env, bound, preferredPort);
}
