#include "support/webdav_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}
} // namespace

WebDavServer::WebDavServer(QString user, QString password, QString root)
    : _user(std::move(user)), _password(std::move(password)), _root(std::move(root)) {
    if (_root.isEmpty()) {
        _ownRoot = std::make_unique<QTemporaryDir>();
        _root = _ownRoot->path();
    }
}

WebDavServer::~WebDavServer() {
    stop();
}

QString WebDavServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

QString WebDavServer::filePath(const QString& relative) const {
    return _root + QLatin1Char('/') + relative;
}

bool WebDavServer::isRunning() const {
    return _process && _process->state() == QProcess::Running;
}

QString WebDavServer::log() const {
    if (_process) {
        _log += QString::fromUtf8(_process->readAllStandardError());
    }
    return _log;
}

bool WebDavServer::start(std::chrono::milliseconds bound) {
    stop();
    _log.clear();
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty()) {
        _error = QStringLiteral("rclone is not installed");
        return false;
    }
    // Apache's "{SHA}" form, which rclone reads; enough for a throw-away test password.
    const QString htpasswd = _work.filePath(QStringLiteral("htpasswd"));
    QFile file(htpasswd);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        _error = QStringLiteral("cannot write %1").arg(htpasswd);
        return false;
    }
    const QByteArray hash =
        QCryptographicHash::hash(_password.toUtf8(), QCryptographicHash::Sha1).toBase64();
    file.write(_user.toUtf8() + ":{SHA}" + hash + "\n");
    file.close();

    const QDeadlineTimer deadline(bound);
    // A port found free may be taken before rclone binds it; then try another.
    for (int attempt = 0; attempt < 5 && !deadline.hasExpired(); ++attempt) {
        _port = freePort();
        if (_port == 0) {
            _error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        _process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RCLONE_CONFIG"), _work.filePath(QStringLiteral("rclone.conf")));
        _process->setProcessEnvironment(env);
        // A test that crashes must not leave its server running.
        _process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QStringList args{QStringLiteral("serve"),
                         QStringLiteral("webdav"),
                         _root,
                         QStringLiteral("--addr"),
                         QStringLiteral("127.0.0.1:%1").arg(_port),
                         QStringLiteral("--htpasswd"),
                         htpasswd,
                         QStringLiteral("--dir-cache-time"),
                         QStringLiteral("0s")};
        args += extraArgs;
        _process->start(rclone, args);
        if (!_process->waitForStarted(5000)) {
            _error = QStringLiteral("rclone did not start: %1").arg(_process->errorString());
            _process.reset();
            return false;
        }
        while (!deadline.hasExpired() && _process->state() == QProcess::Running) {
            if (answers(_port)) {
                _error.clear();
                return true;
            }
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        _error = QStringLiteral("rclone did not answer on port %1: %2").arg(_port).arg(log());
        stop();
    }
    return false;
}

bool WebDavServer::answers(quint16 port) const {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(500)) {
        return false;
    }
    socket.write("OPTIONS / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    if (!socket.waitForBytesWritten(500)) {
        return false;
    }
    QByteArray head;
    while (head.size() < 5 && socket.waitForReadyRead(1000)) {
        head += socket.readAll();
    }
    return head.startsWith("HTTP/");
}

void WebDavServer::stop() {
    if (!_process) {
        return;
    }
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(5000);
        }
    }
    _process.reset();
}
