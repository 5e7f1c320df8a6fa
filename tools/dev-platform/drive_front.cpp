/*
 * Forwards HTTP requests on one local port to per-user drive servers, picking the drive by the
 * "/sites/<user>/" path prefix. Each accepted client first has its request head gathered, which is
 * then rewritten to force "Connection: close" and sent to the routed port. After that, bytes flow
 * both ways through pump, with a cap on what is queued towards either side. The `_routes` table is
 * filled by route and unroute and read on every request.
 */
#include "drive_front.h"

#include <QTcpSocket>

namespace {
constexpr qsizetype headLimit = 64 * 1024;
constexpr qint64 inFlight = 4 * 1024 * 1024; // bytes queued towards one side at most

void answerAndClose(QTcpSocket* client, const QByteArray& status) {
    client->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    client->disconnectFromHost();
}

// The user whose drive the request's path names: "/sites/<user>/..." (or "/sites/<user>").
QString userOf(const QByteArray& head) {
    // The request line, e.g. "GET /sites/u1/a.txt HTTP/1.1", splits on spaces; value(1) yields the
    // target, or an empty array when the line is too short.
    const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = QUrl(QString::fromLatin1(first.value(1))).path();
    const QStringList parts = path.split(QLatin1Char('/'));
    // "/sites/u1/a.txt" splits into "", "sites", "u1", "a.txt", so the user is parts[2]; a path
    // not starting with "/sites/" gives no user.
    if (parts.size() < 3 || !parts.at(0).isEmpty() || parts.at(1) != QLatin1String("sites")) {
        return {};
    }
    return parts.at(2);
}

// The head with its connection headers replaced: the drive closes after its answer, and so
// does this side.
QByteArray oneRequestHead(const QByteArray& head) {
    QList<QByteArray> lines = head.split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (line.isEmpty() || (i > 0 && (name == "connection" || name == "keep-alive"))) {
            continue;
        }
        out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

// Moves what `from` has read to `to`, no faster than `to` takes it.
void pump(QTcpSocket* from, QTcpSocket* to) {
    // Resumed by the bytesWritten and readyRead signals wired in pipe; one 256 KiB read may push
    // the queue past inFlight by up to that much.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < inFlight) {
        to->write(from->read(256 * 1024));
    }
}
} // namespace

DriveFront::DriveFront(QObject* parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &DriveFront::onConnection);
}

bool DriveFront::listen(quint16 preferredPort) {
    // A zero port, or a taken one, falls through to an OS-chosen free port.
    return (preferredPort != 0 && _server.listen(QHostAddress::LocalHost, preferredPort)) ||
           _server.listen(QHostAddress::LocalHost, 0);
}

QUrl DriveFront::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

QString DriveFront::basePath(const QString& user) {
    return QStringLiteral("/sites/") + user + QLatin1Char('/');
}

void DriveFront::route(const QString& user, quint16 port) {
    _routes.insert(user, port);
}

void DriveFront::unroute(const QString& user) {
    _routes.remove(user);
}

void DriveFront::onConnection() {
    // Drains every pending connection; sockets are children of this object and are deleted once
    // they disconnect.
    while (QTcpSocket* client = _server.nextPendingConnection()) {
        client->setParent(this);
        // Caps what Qt buffers from the client while the drive is slow, so that pump's limit also
        // holds back the sender.
        client->setReadBufferSize(inFlight);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onHead(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void DriveFront::onHead(QTcpSocket* client) {
    // The partial head is kept across readyRead calls as a dynamic property on the socket itself.
    QByteArray head = client->property("head").toByteArray();
    head += client->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > headLimit) {
            answerAndClose(client, "431 Request Header Fields Too Large");
        } else {
            client->setProperty("head", head);
        }
        return;
    }
    // From here the client's bytes belong to pump, so onHead must not consume them.
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    // Body bytes that came in with the head; with the terminator at index 40, they start at 44 and
    // follow the rewritten head.
    const QByteArray rest = head.mid(end + 4);
    head.truncate(end);
    // An unrouted user or a path outside "/sites/" both end in 404.
    const auto found = _routes.constFind(userOf(head));
    if (found == _routes.constEnd()) {
        answerAndClose(client, "404 Not Found");
        return;
    }
    pipe(client, *found, oneRequestHead(head) + rest);
}

void DriveFront::pipe(QTcpSocket* client, quint16 port, QByteArray head) {
    // A child of the client, so it is destroyed along with it.
    auto* drive = new QTcpSocket(client);
    drive->setReadBufferSize(inFlight);
    connect(drive, &QTcpSocket::connected, drive, [client, drive, head] {
        drive->write(head);
        // Forwards body bytes the client had already buffered, as readyRead will not fire again
        // for them.
        pump(client, drive);
        connect(client, &QTcpSocket::readyRead, drive, [client, drive] { pump(client, drive); });
        connect(drive, &QTcpSocket::bytesWritten, drive, [client, drive] { pump(client, drive); });
        connect(drive, &QTcpSocket::readyRead, client, [client, drive] { pump(drive, client); });
        connect(client, &QTcpSocket::bytesWritten, client,
                [client, drive] { pump(drive, client); });
    });
    // The drive's answer ends when it closes; what it sent last still reaches the client.
    connect(drive, &QTcpSocket::disconnected, client, [client, drive] {
        client->write(drive->readAll());
        client->disconnectFromHost();
    });
    connect(drive, &QTcpSocket::errorOccurred, client,
            [client, drive](QAbstractSocket::SocketError error) {
                // Only failures before a connection exists (e.g. refused) get a 502; a close after
                // connecting is handled by the disconnected handler.
                if (error != QAbstractSocket::RemoteHostClosedError &&
                    drive->state() != QAbstractSocket::ConnectedState) {
                    answerAndClose(client, "502 Bad Gateway");
                }
            });
    // A departed client drops the drive connection at once, discarding unsent data.
    connect(client, &QTcpSocket::disconnected, drive, [drive] { drive->abort(); });
    drive->connectToHost(QHostAddress::LocalHost, port);
}
