/*
 * An HTTP proxy in front of one WebDAV backend for tests. It buffers each client connection until
 * a whole request with its Content-Length body has arrived, records it in requests, and then holds
 * it, refuses it with a set status, forwards half its body and breaks both connections, or
 * forwards it whole over a fresh HTTP/1.0 connection. Backend replies are read until close, may
 * have their XML rewritten, and are sent back in the framing the Form asks for. Faults are keyed
 * by method and target substring.
 */
#include "support/dav_proxy.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <utility>

namespace {
// The header lines of a request or response head, without its first line.
QList<QByteArray> headerLines(const QByteArray& head) {
    // Splitting on '\n' and trimming drops each '\r'; blank lines, such as the empty one after the
    // head, are removed.
    QList<QByteArray> lines = head.split('\n');
    lines.removeFirst();
    for (QByteArray& line : lines) {
        line = line.trimmed();
    }
    lines.removeAll(QByteArray());
    return lines;
}

QByteArray headerName(const QByteArray& line) {
    // Names are lowercased so that header comparisons here ignore case.
    return line.left(line.indexOf(':')).trimmed().toLower();
}

// Hop-by-hop and framing headers: each side of the proxy sets its own.
bool ownHeader(const QByteArray& name) {
    return name == "connection" || name == "keep-alive" || name == "content-length" ||
           name == "transfer-encoding" || name == "host" || name == "te";
}
} // namespace

DavProxy::DavProxy(const QString& backend, Form form, QObject* parent)
    : QObject(parent), _backend(backend), _form(form) {
    connect(&_server, &QTcpServer::newConnection, this, &DavProxy::onConnection);
}

DavProxy::~DavProxy() = default;

bool DavProxy::listen() {
    // Port 0 lets the system pick a free port; url() reports it.
    return _server.listen(QHostAddress::LocalHost, 0);
}

QString DavProxy::url() const {
    // Only the port of the backend URL is replaced, so clients see the backend's own scheme, host
    // and paths.
    QUrl url = _backend;
    url.setPort(_server.serverPort());
    return url.toString();
}

void DavProxy::onConnection() {
    // Takes every pending connection. Each socket is parented to the proxy, and on disconnect its
    // buffer and closing mark are dropped before it is deleted.
    while (QTcpSocket* client = _server.nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onData(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            _pending.remove(client);
            _closing.remove(client);
            client->deleteLater();
        });
    }
}

void DavProxy::onData(QTcpSocket* client) {
    // A connection already answered with close framing gets no further answers; whatever it sends
    // is read and discarded.
    if (_closing.contains(client)) {
        client->readAll();
        return;
    }
    // The buffer for each client persists across readyRead calls until a whole request is in.
    QByteArray& buffer = _pending[client];
    buffer += client->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    const QByteArray head = buffer.left(headEnd);
    // A request without Content-Length counts as having no body; with several, the last one wins.
    qsizetype length = 0;
    for (const QByteArray& line : headerLines(head)) {
        if (headerName(line) == "content-length") {
            length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    // Waits for the whole body: a head ending at offset 100 with length 50 needs 154 buffered
    // bytes.
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    const QByteArray body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
    // requests lists every complete request, including held, refused and cut ones; forwarded lists
    // only what went upstream.
    requests.append({first.value(0), first.value(1)});
    if (!_holdMethod.isEmpty() && first.value(0) == _holdMethod) {
        _held.append({client, head, body});
        return;
    }
    if (const Fault* fault = faultFor(first.value(0), first.value(1))) {
        if (fault->cut) {
            cutOff(client, head, body);
        } else {
            // A refusal is answered by the proxy itself and never reaches the backend.
            answer(client, first.value(0),
                   "HTTP/1.1 " + QByteArray::number(fault->status) +
                       " Refused\r\nContent-Type: text/plain\r\n\r\nrefused by the proxy\n");
        }
        return;
    }
    forward(client, head, body);
}

void DavProxy::refuse(const QByteArray& method, int status, const QByteArray& target) {
    // Any earlier fault for the same method and target is replaced, including a cut, and status 0
    // only removes it.
    _faults.removeIf([&](const Fault& f) { return f.method == method && f.target == target; });
    if (status != 0) {
        _faults.append({method, target, status, false});
    }
}

void DavProxy::cutBodies(const QByteArray& method, bool cut, const QByteArray& target) {
    // Shares its key with refuse(), so cutting replaces a refusal for the same method and target,
    // and the other way round.
    _faults.removeIf([&](const Fault& f) { return f.method == method && f.target == target; });
    if (cut) {
        _faults.append({method, target, 0, true});
    }
}

const DavProxy::Fault* DavProxy::faultFor(const QByteArray& method,
                                          const QByteArray& target) const {
    for (const Fault& fault : _faults) {
        // The target matches as a substring, and an empty target matches every request; the first
        // matching fault wins.
        if (fault.method == method && target.contains(fault.target)) {
            return &fault;
        }
    }
    return nullptr;
}

void DavProxy::cutOff(QPointer<QTcpSocket> client, QByteArray head, QByteArray body) {
    const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
    // A cut upload still counts as forwarded, since half of it reaches the backend.
    forwarded.append({first.value(0), first.value(1)});
    QByteArray request = first.value(0) + ' ' + first.value(1) + " HTTP/1.0\r\n";
    for (const QByteArray& line : headerLines(head)) {
        if (!ownHeader(headerName(line))) {
            request += line + "\r\n";
        }
    }
    // The whole length is announced; half of the body comes, then the connection breaks.
    request += "Host: " + _backend.host().toLatin1() + ':' + QByteArray::number(_backend.port()) +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
               body.left(body.size() / 2);
    // A 64 KiB body is announced as 65536 bytes and 32768 are sent.
    auto* upstream = new QTcpSocket(this);
    connect(upstream, &QTcpSocket::connected, upstream,
            [upstream, request] { upstream->write(request); });
    // Once everything queued is written, the upstream connection is aborted and the client
    // connection too, so the client gets no answer.
    connect(upstream, &QTcpSocket::bytesWritten, upstream, [upstream, client] {
        if (upstream->bytesToWrite() == 0) {
            upstream->abort();
            upstream->deleteLater();
            if (client) {
                client->abort();
            }
        }
    });
    upstream->connectToHost(_backend.host(), static_cast<quint16>(_backend.port()));
}

void DavProxy::releaseHeld() {
    _holdMethod.clear();
    // The hold method is cleared and the list swapped out first, so the forwarded requests are not
    // held again.
    const QList<Held> held = std::exchange(_held, {});
    for (const Held& request : held) {
        forward(request.client, request.head, request.body);
    }
}

void DavProxy::forward(QPointer<QTcpSocket> client, QByteArray head, QByteArray body) {
    const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
    const QByteArray method = first.value(0);
    forwarded.append({method, first.value(1)});
    // HTTP/1.0 to the server: its reply is never chunked and ends when it closes.
    QByteArray request = method + ' ' + first.value(1) + " HTTP/1.0\r\n";
    for (const QByteArray& line : headerLines(head)) {
        if (!ownHeader(headerName(line))) {
            request += line + "\r\n";
        }
    }
    // The proxy sets Host and Content-Length for the backend itself, after dropping the client's
    // own.
    request += "Host: " + _backend.host().toLatin1() + ':' + QByteArray::number(_backend.port()) +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    auto* upstream = new QTcpSocket(this);
    // The reply buffer is shared, so the lambdas below can still fill it after forward() has
    // returned.
    auto reply = std::make_shared<QByteArray>();
    connect(upstream, &QTcpSocket::connected, upstream,
            [upstream, request] { upstream->write(request); });
    connect(upstream, &QTcpSocket::readyRead, upstream,
            [upstream, reply] { *reply += upstream->readAll(); });
    // Answered once: when the server has closed, or with 502 when the connection failed.
    const auto done = [this, upstream, client, method](const QByteArray& response) {
        // The property makes sure only the first of disconnected or errorOccurred answers the
        // client.
        if (upstream->property("answered").toBool()) {
            return;
        }
        upstream->setProperty("answered", true);
        upstream->deleteLater();
        answer(client, method, response);
    };
    connect(upstream, &QTcpSocket::disconnected, this, [upstream, reply, done] {
        *reply += upstream->readAll();
        done(*reply);
    });
    connect(upstream, &QTcpSocket::errorOccurred, this, [done](QAbstractSocket::SocketError error) {
        // RemoteHostClosedError is the normal end of an HTTP/1.0 reply, and the disconnected
        // handler answers it with the full reply.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            done("HTTP/1.0 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        }
    });
    upstream->connectToHost(_backend.host(), static_cast<quint16>(_backend.port()));
}

void DavProxy::answer(QPointer<QTcpSocket> client, const QByteArray& method,
                      const QByteArray& response) {
    if (!client) {
        return;
    }
    const qsizetype headEnd = response.indexOf("\r\n\r\n");
    const QByteArray head = response.left(headEnd);
    // A response without a blank line is taken as a head only, with an empty body.
    QByteArray body = headEnd < 0 ? QByteArray() : response.mid(headEnd + 4);
    const QByteArray statusLine = head.left(head.indexOf('\r'));
    const int status = statusLine.split(' ').value(1).toInt();
    // The status code and text are kept, and the version is rewritten to HTTP/1.1.
    QByteArray out = "HTTP/1.1" + statusLine.mid(statusLine.indexOf(' ')) + "\r\n";
    bool xml = false;
    for (const QByteArray& line : headerLines(head)) {
        const QByteArray name = headerName(line);
        // The backend's framing headers are dropped because new ones are written below, and entity
        // tags go too when the form has none.
        if (!ownHeader(name) && !(_form.noEntityTags && name == "etag")) {
            out += line + "\r\n";
        }
        xml = xml || (name == "content-type" && line.toLower().contains("xml"));
    }
    if (xml) {
        // Only XML bodies are rewritten, detected from a Content-Type that contains "xml".
        body = rewrite(body);
    }
    // These answers carry no body under HTTP, so they get no framing header at all.
    const bool bodiless = method == "HEAD" || status == 204 || status == 304 || status < 200;
    if (_form.framing == Framing::close) {
        // Said even without a body: a client that took the connection for kept alive would
        // send its next request into the closing socket.
        out += "Connection: close\r\n";
    }
    if (bodiless) {
        out += "\r\n";
    } else if (_form.framing == Framing::length) {
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    } else if (_form.framing == Framing::chunked) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        // Chunks are at most 100 bytes with hexadecimal sizes: a 250-byte body goes out as chunks
        // of 64, 64 and 32 (hex), then 0.
        for (qsizetype i = 0; i < body.size(); i += 100) {
            const QByteArray chunk = body.mid(i, 100);
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        out += "0\r\n\r\n";
    } else {
        // Any other framing sends the body with no length header at all.
        out += "\r\n" + body;
    }
    client->write(out);
    if (_form.framing == Framing::close) {
        // Marks the socket so later data from it is discarded in onData.
        _closing.insert(client);
        client->disconnectFromHost();
    }
}

QByteArray DavProxy::rewrite(QByteArray body) const {
    // Captures the opening href tag with any namespace prefix, the value without surrounding
    // whitespace, and the "</" that starts the closing tag.
    static const QRegularExpression href(
        QStringLiteral(R"((<(?:[\w.-]+:)?href\b[^>]*>)\s*([^<]*?)\s*(</))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression escape(QStringLiteral("%[0-9A-Fa-f]{2}"));
    static const QRegularExpression etag(
        QStringLiteral(R"(<([\w.-]+:)?getetag\b[^>]*(/>|>[^<]*</([\w.-]+:)?getetag\s*>))"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromUtf8(body);
    if (_form.noEntityTags) {
        text.remove(etag);
    }
    QString out;
    qsizetype last = 0;
    for (auto it = href.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        QString value = match.captured(2);
        if (_form.lowerCaseEscapes) {
            for (auto e = escape.globalMatch(value); e.hasNext();) {
                const auto m = e.next();
                // An escape keeps its three characters when lowercased, so replacing it in place
                // leaves the later match offsets valid.
                value.replace(m.capturedStart(), 3, m.captured().toLower());
            }
        }
        if (_form.fullHrefs && value.startsWith(QLatin1Char('/'))) {
            // Makes an absolute path into a full URL on the proxy's own address.
            value = QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()) + value;
        }
        // Copies the text between matches unchanged, then the rebuilt href.
        out += QStringView(text).sliced(last, match.capturedStart() - last);
        out += match.captured(1) + value + match.captured(3);
        last = match.capturedEnd();
    }
    out += QStringView(text).sliced(last);
    return out.toUtf8();
}
