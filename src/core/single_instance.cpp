#include "core/single_instance.h"

#include "core/console.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

using namespace std::chrono_literals;

namespace {
const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray shownReply = QByteArrayLiteral("shown\n");
} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), _folder(folder),
      _socketPath(QDir(folder).filePath(QStringLiteral("quelta-drovi"))),
      _lock(QDir(folder).filePath(QStringLiteral("quelta-drovi.lock"))) {
    // Held for the whole run: only a holder that has ended makes the lock stale, never its age.
    _lock.setStaleLockTime(0ms);
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

std::optional<QString> SingleInstance::foreignEntry() const {
    const uint owner = QFileInfo(_folder).ownerId();
    for (const QString& path : {_socketPath, _lock.fileName()}) {
        const QFileInfo entry(path);
        if (entry.isSymLink() || (entry.exists() && entry.ownerId() != owner)) {
            return path;
        }
    }
    return std::nullopt;
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds bound) {
    // A relative name would depend on where the program was started.
    if (!QDir::isAbsolutePath(_folder) || !QFileInfo(_folder).isDir()) {
        _refusal = QStringLiteral("no folder of the user's own for the guard: ") + _folder;
        return Claim::refused;
    }
    const QDeadlineTimer deadline(bound);
    for (;;) {
        // Another user's could answer in the running program's place, or hold the lock.
        if (const std::optional<QString> foreign = foreignEntry()) {
            _refusal = *foreign + QStringLiteral(" is not the user's own");
            return Claim::refused;
        }
        if (_lock.tryLock(0ms)) {
            // A socket left by a holder that ended without closing it answers nobody.
            QLocalServer::removeServer(_socketPath);
            if (!_server.listen(_socketPath)) {
                Console::line(QStringLiteral("A later start cannot reach this one: ") +
                              _server.errorString());
            }
            return Claim::first;
        }
        if (_lock.error() != QLockFile::LockFailedError) {
            // The folder cannot hold the lock: run rather than refuse to start.
            Console::line(QStringLiteral("Cannot tell whether Quelta Drovi already runs"));
            return Claim::first;
        }
        QLocalSocket socket;
        socket.connectToServer(_socketPath);
        if (socket.waitForConnected(250)) {
            socket.write(showRequest);
            if (socket.waitForBytesWritten(1000) && socket.waitForReadyRead(2000) &&
                socket.readLine(64) == shownReply) {
                return Claim::handedOver;
            }
        }
        if (deadline.hasExpired()) {
            return Claim::unanswered;
        }
        // The running program may not listen yet.
        QThread::msleep(100);
    }
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > showRequest.size()) {
                    socket->abort();
                }
                return;
            }
            if (socket->readLine(64) == showRequest) {
                emit activationRequested();
                socket->write(shownReply);
            }
            socket->disconnectFromServer();
        });
    }
}
