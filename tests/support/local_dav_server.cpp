#include "support/local_dav_server.h"

#include <QCryptographicHash>
#include <QFile>

LocalDavServer::LocalDavServer(QString user, QString password, QString root)
    : _user(std::move(user)), _password(std::move(password)), _root(std::move(root)) {
    // _ownRoot holds the fresh folder for the server's lifetime; a root given by the caller is
    // only referred to.
    if (_root.isEmpty()) {
        _ownRoot = std::make_unique<TrackedTempDir>();
        _root = _ownRoot->path();
    }
}

LocalDavServer::~LocalDavServer() = default;

QString LocalDavServer::filePath(const QString& relative) const {
    return _root + QLatin1Char('/') + relative;
}

std::optional<QString> LocalDavServer::writeHtpasswd() {
    // Apache's "{SHA}" form, which Apache and rclone both read; enough for a test password.
    const QString path = _work.filePath(QStringLiteral("htpasswd"));
    QFile file(path);
    const QByteArray hash =
        QCryptographicHash::hash(_password.toUtf8(), QCryptographicHash::Sha1).toBase64();
    // A failed open, an empty write or a failed flush each record the path in _error, which
    // errorString then prefers over the process's error.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(_user.toUtf8() + ":{SHA}" + hash + "\n") <= 0 || !file.flush()) {
        _error = QStringLiteral("cannot write %1").arg(path);
        return std::nullopt;
    }
    return path;
}

QString LocalDavServer::workLog(const QString& name) const {
    QFile file(_work.filePath(name));
    // A missing or unreadable log file gives just the standard error.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) + _server.log()
                                          : _server.log();
}
