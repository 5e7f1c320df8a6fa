/*
 * Serves scripted HTTP replies on a loopback port that the system picks. Each socket's bytes
 * collect in _pending until a whole head, plus a body of the length Content-Length gives, has
 * arrived. The request is then parsed, appended to requests, and answered: answer takes the first
 * queued nextResponses entry, or else the current Script. sendFrom writes that reply whole or in
 * timed pieces and then closes the connection. A QPointer lets a socket that was deleted meanwhile
 * end the send quietly.
 */
#include "support/scripted_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
    // Until setScript or reply is called, every request gets an empty 200 response.
    _script.response = response(200);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

bool ScriptedHttpServer::listen() {
    // Port 0 lets the system pick a free port, and url reads the chosen one, so listen must come
    // first; before it, url shows port 0.
    return _server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(_server.serverPort());
}

void ScriptedHttpServer::reply(int status, const QByteArray& body,
                               const QList<QPair<QByteArray, QByteArray>>& headers) {
    // This replaces the whole script, so any delay, silence or piece size set earlier is dropped.
    _script = Script{response(status, body, headers)};
}

QByteArray ScriptedHttpServer::response(int status, const QByteArray& body,
                                        const QList<QPair<QByteArray, QByteArray>>& headers) {
    // For example, response(404, "no") gives "HTTP/1.1 404 Scripted\r\nContent-Length:
    // 2\r\nConnection: close\r\n\r\nno", with caller headers placed before Content-Length.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + body;
}

void ScriptedHttpServer::onConnection() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // Giving the socket this object as parent deletes any socket still open when the server
        // object goes.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onData(QTcpSocket* socket) {
    QByteArray& buffer = _pending[socket];
    buffer += socket->readAll();
    // Until the blank line that ends the head has arrived, the function returns and the next
    // readyRead appends to the buffer.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    // Lines split on '\n' keep their '\r', which trimmed removes; a header that appears twice
    // keeps its last value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // For example, with the head ending at offset 100 and Content-Length 5, the request is
    // complete once the buffer holds 109 bytes, and the body is bytes 104 to 108.
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    requests.append(request);
    answer(socket);
}

void ScriptedHttpServer::answer(QTcpSocket* socket) {
    // A queued response goes out at once, whole, even when the script is silent or delayed.
    if (!nextResponses.isEmpty()) {
        const QPointer<QTcpSocket> guard(socket);
        sendFrom(guard, Script{nextResponses.takeFirst()}, 0);
        return;
    }
    if (_script.silent) {
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    // The script is copied into the lambda, so a setScript that comes after the request does not
    // change this reply.
    QTimer::singleShot(_script.delay, this,
                       [this, guard, script = _script] { sendFrom(guard, script, 0); });
}

void ScriptedHttpServer::sendFrom(QPointer<QTcpSocket> socket, const Script& script,
                                  qsizetype offset) {
    if (!socket) {
        return;
    }
    // For example, a 10-byte response with pieceSize 4 writes bytes 0-3, then 4-7, then 8-9; the
    // third call disconnects because 8 + 4 >= 10.
    const qsizetype size = script.pieceSize > 0 ? script.pieceSize : script.response.size();
    socket->write(script.response.mid(offset, size));
    if (offset + size >= script.response.size()) {
        socket->disconnectFromHost();
        return;
    }
    // Flushed one by one, so that the client reads each piece on its own.
    socket->flush();
    QTimer::singleShot(script.pieceGap, this, [this, socket, script, offset, size] {
        sendFrom(socket, script, offset + size);
    });
}
