/*
 * Accepts local TCP connections, collects each one's bytes until the request head ends, passes the
 * parsed method and target to the handler and writes one HTTP/1.1 reply marked Connection: close.
 * A connection is first read, then answered. After a success reply it is shut at once. After an
 * error reply it is drained until linger passes without data. Each Connection record is a child of
 * its socket, so it is deleted with the socket and its QPointer in _open becomes null. A reply
 * with `ends` set is flushed before close() aborts the listener's sockets.
 */
#include "auth/loopback_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A connection whose request was refused may go on sending for a while (read in pieces and
// dropped) so that its client reads the error status rather than a reset; it is cut after this
// long without data, or after this much.
constexpr std::chrono::milliseconds linger{2000};
constexpr qint64 maxDroppedBytes = qint64(256) * 1024 * 1024;

// Letters, digits and the listed symbols are the only bytes a method may hold; any other byte
// makes the head malformed.
bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Unlisted statuses get the generic phrase; for example, 404 would give "404 Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Status";
    }
}

// No type and an empty body, so the refusal carries Content-Length: 0.
LoopbackHttpServer::Response refusal(int status) {
    LoopbackHttpServer::Response response;
    response.status = status;
    return response;
}

} // namespace

LoopbackHttpServer::Head LoopbackHttpServer::parseHead(const QByteArray& bytes, Request* request) {
    // A CRLF blank line is looked for first, then a bare-LF one. Until either arrives, the head is
    // incomplete even if the request line is whole.
    qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) {
        end = bytes.indexOf("\n\n");
    }
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (end < 0 || lineEnd < 0) {
        return Head::incomplete;
    }
    QByteArrayView line = QByteArrayView(bytes).first(lineEnd);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype lastSpace = line.lastIndexOf(' ');
    // Method, target and version must all be non-empty. "GET /cb?code=1 HTTP/1.1" gives firstSpace
    // 3, lastSpace 14 and target "/cb?code=1". "GET  HTTP/1.1" gives lastSpace 4, which is
    // firstSpace + 1, so it is malformed.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1) {
        return Head::malformed;
    }
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(lastSpace + 1);
    if (!std::all_of(method.begin(), method.end(), isTokenChar) ||
        !(version == "HTTP/1.0" || version == "HTTP/1.1")) {
        return Head::malformed;
    }
    // Spaces, control bytes and DEL are refused, so "GET /a b HTTP/1.1" is malformed rather than
    // taken as target "/a b".
    for (const char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return Head::malformed;
        }
    }
    request->method = method.toByteArray();
    request->target = target.toByteArray();
    return Head::complete;
}

LoopbackHttpServer::Connection::Connection(QTcpSocket* socket) : QObject(socket), socket(socket) {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject* parent)
    : QObject(parent), _handler(std::move(handler)), _listener(new QTcpServer(this)) {
    // One connection at a time, taken on the next turn: the listener waits meanwhile, and the
    // connections already open are read first.
    _listener->setMaxPendingConnections(1);
    connect(_listener, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept,
            Qt::QueuedConnection);
    // Out of descriptors the listener pauses: it tries again shortly.
    connect(_listener, &QTcpServer::acceptError, this, [this]() {
        QTimer::singleShot(100, _listener, [listener = _listener]() {
            if (listener->isListening()) {
                listener->resumeAccepting();
            }
        });
    });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    close();
}

bool LoopbackHttpServer::listen() {
    return _listener->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 LoopbackHttpServer::port() const {
    return _listener->serverPort();
}

QString LoopbackHttpServer::errorString() const {
    return _listener->errorString();
}

void LoopbackHttpServer::close() {
    _listener->close();
    for (QTcpSocket* socket : _listener->findChildren<QTcpSocket*>()) {
        socket->abort();
    }
    _open.clear();
}

void LoopbackHttpServer::accept() {
    while (QTcpSocket* socket = _listener->nextPendingConnection()) {
        // Dead or unconnected records are purged first so they do not count against
        // maxConnections.
        _open.removeIf([](const QPointer<Connection>& open) {
            return open.isNull() || open->socket->state() == QAbstractSocket::UnconnectedState;
        });
        if (_open.size() >= maxConnections) {
            // Most likely one that holds its request back: a browser sends it at once.
            _open.takeFirst()->socket->abort();
        }
        // Caps what Qt buffers for this socket; anything beyond stays with the system until it is
        // read.
        socket->setReadBufferSize(64 * 1024);
        auto* connection = new Connection(socket);
        _open.append(connection);
        connection->deadline = new QTimer(connection);
        connection->deadline->setSingleShot(true);
        // The same timer serves twice: after headBound it cuts a connection whose head is still
        // incomplete, and later, on a refused connection, after linger.
        connect(connection->deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        connection->deadline->start(headBound);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, connection]() { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the readyRead connection existed are read here.
        readFrom(connection);
    }
}

void LoopbackHttpServer::readFrom(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    if (connection->answered) {
        // Once answered, input is only counted and discarded. Each piece restarts the linger
        // timer, so a sender that never pauses is stopped only by maxDroppedBytes.
        connection->dropped += socket->skip(socket->bytesAvailable());
        connection->deadline->start(linger);
        if (connection->dropped > maxDroppedBytes) {
            socket->abort();
        }
        return;
    }
    // At most one byte past maxRequestBytes is read, so an oversized head shows up as a size above
    // the cap without more of it being buffered.
    connection->head += socket->read(maxRequestBytes + 1 - connection->head.size());
    Request request;
    switch (parseHead(connection->head, &request)) {
    case Head::complete: {
        const Response response = _handler(request);
        answer(connection, response);
        if (response.ends) {
            close();
        }
        return;
    }
    case Head::malformed:
        answer(connection, refusal(400));
        return;
    case Head::incomplete:
        if (connection->head.size() > maxRequestBytes) {
            // Past the cap with no newline yet, the request line itself is too long (414); once a
            // newline exists, the headers are (431).
            answer(connection, refusal(connection->head.contains('\n') ? 431 : 414));
        }
        return;
    }
}

void LoopbackHttpServer::answer(Connection* connection, const Response& response) {
    QTcpSocket* socket = connection->socket;
    connection->answered = true;
    connection->head.clear();
    connection->deadline->stop();
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) {
        out += "Content-Type: " + response.contentType + "\r\n";
    }
    // A 204 has no body, so it gets no length either.
    if (response.status != 204) {
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + response.body;
    socket->write(out);
    // Handed to the system now: the caller may close the server right after this.
    socket->flush();
    if (response.status < 400) {
        socket->disconnectFromHost();
        return;
    }
    // A refused request may still be arriving: drop the rest for a while, then cut.
    connection->deadline->start(linger);
}
