/*
 * Serves scripted HTTP/1.1 replies on a local port for tests. FakeBackend accepts sockets and
 * gives each to a Connection, which takes requests off its buffer one at a time, records each in
 * the backend's list, asks `answer` for a reply through the routes, and sends it, possibly
 * delayed, split or cut short, before reading the next request on the same connection. Delays run
 * on the registry's clock, not on wall time. The destructor restores every environment variable
 * the backend pointed at itself.
 */
#include "support/fake_backend.h"

#include "core/clock.h"
#include "core/registry.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <stdexcept>

namespace {
// A head that still lacks its blank line once more than 1 MiB is buffered aborts the connection
// instead of letting the buffer grow.
constexpr qsizetype maxHead = 1 << 20;
// The most of a reply's body handed to the socket at once.
constexpr qsizetype bodyPiece = 1 << 20;

// `plusIsBlank` is true only for form bodies; in paths and queries a '+' stays a literal plus.
QString decodeComponent(const QByteArray& raw, bool plusIsBlank) {
    QByteArray bytes = raw;
    if (plusIsBlank) {
        bytes.replace('+', ' ');
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Splits on '&', then on the first '='; a part without '=' gives its name with an empty value,
// e.g. "a=1&b" gives (a, 1), (b, ""), and "a=1&&b=2" gives an empty pair in the middle.
TextPairs decodePairs(const QByteArray& raw, bool plusIsBlank) {
    TextPairs items;
    // Without this an empty query would still split into one empty part and yield a pair ("", "").
    if (raw.isEmpty()) {
        return items;
    }
    for (const QByteArray& part : raw.split('&')) {
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({decodeComponent(name, plusIsBlank), decodeComponent(value, plusIsBlank)});
    }
    return items;
}

// Only the phrase of the status line: a status not listed still goes out with its own number,
// followed by the word "Status".
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Case-insensitive, as HTTP header names are; used on recorded requests and on a reply's own
// headers alike.
bool hasHeaderIn(const HeaderList& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (name.compare(key, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}
} // namespace

// The first match wins for a repeated header; a missing one gives a null array, which `toLongLong`
// reads as 0, so a request without Content-Length has an empty body.
QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (name.compare(key, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return hasHeaderIn(headers, name);
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& header : headers) {
        names.append(header.first);
    }
    return names;
}

std::optional<QString> RecordedRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Decodes the raw body again on each call.
TextPairs RecordedRequest::form() const {
    return decodePairs(body, true);
}

FakeReply FakeReply::json(QByteArray body, int status) {
    return withType("application/json", std::move(body), status);
}

FakeReply FakeReply::withType(QByteArray contentType, QByteArray body, int status) {
    FakeReply reply;
    reply.status = status;
    reply.headers.append({"Content-Type", std::move(contentType)});
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::neverAnswer() {
    FakeReply reply;
    reply.mode = Mode::NeverAnswer;
    return reply;
}

FakeReply FakeReply::closeWithoutReply() {
    FakeReply reply;
    reply.mode = Mode::CloseWithoutReply;
    return reply;
}

// A JSON reply with status 200 whose mode makes `sendHead` announce the full length and then close
// after half the body.
FakeReply FakeReply::dropMidBody(QByteArray body) {
    FakeReply reply = json(std::move(body));
    reply.mode = Mode::DropMidBody;
    return reply;
}

// One accepted connection: reads requests one after the other (keep-alive) and answers each.
class FakeBackend::Connection : public QObject {
public:
    // The connection is a child of the backend and the parent of the socket, so it goes with the
    // backend or, through `deleteLater`, once the peer disconnects.
    Connection(FakeBackend* backend, QTcpSocket* socket)
        : QObject(backend), _backend(backend), _socket(socket) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readSome);
        // `bytesWritten` drives `sendMore`, so a large body is fed in as the socket drains.
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::sendMore);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    // Keeps parsing while idle, so several pipelined requests in one read are taken in turn; while
    // a reply is under way (`_busy`) data only accumulates, and `finish` comes back here.
    void readSome() {
        _buffer += _socket->readAll();
        while (!_busy && parseOne()) {
        }
    }

    // Takes one complete request off the buffer and starts its answer; false when incomplete.
    bool parseOne() {
        const qsizetype headEnd = _buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (_buffer.size() > maxHead) {
                _socket->abort();
            }
            return false;
        }
        // Each line is trimmed below, so a head with bare LF line ends inside it still parses,
        // provided it ends in CRLF CRLF.
        const QList<QByteArray> lines = _buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // The request line must be exactly three words split by single spaces, e.g. "GET /a
        // HTTP/1.1"; anything else aborts the connection.
        if (requestLine.size() != 3) {
            _socket->abort();
            return false;
        }
        request.method = requestLine[0];
        request.target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
        }
        // The 4 skips the blank line. The buffer is cut only once the whole body is there, so an
        // incomplete request is parsed again from its start on the next read.
        qsizetype consumed = headEnd + 4;
        // A chunked body takes precedence over any Content-Length sent alongside it.
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            if (!readChunked(consumed, request.body)) {
                return false;
            }
        } else {
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (_buffer.size() - consumed < length) {
                return false;
            }
            request.body = _buffer.mid(consumed, length);
            consumed += length;
        }
        _buffer.remove(0, consumed);

        // The target is split at its first '?'; both parts are decoded with '+' kept as a plus.
        const qsizetype question = request.target.indexOf('?');
        const QByteArray rawPath = question < 0 ? request.target : request.target.left(question);
        request.rawQuery = question < 0 ? QByteArray() : request.target.mid(question + 1);
        request.path = decodeComponent(rawPath, false);
        request.query = decodePairs(request.rawQuery, false);
        // Only an exact "close" (any case) ends the connection after this reply; every other value
        // keeps it open.
        _closeAfter = request.header("Connection").toLower() == "close";

        // The request is recorded before the handler runs, and `requestReceived` fires only after
        // the handler has returned, so a waiter woken by it finds the request already recorded and
        // its reply chosen.
        _backend->_requests.append(request);
        FakeReply reply = _backend->answer(request);
        emit _backend->requestReceived();
        // Set before `start` so that the loop in `readSome` stops after this request.
        _busy = true;
        start(std::move(reply));
        return true;
    }

    // Reads chunks from `pos` without changing the buffer, and on success moves `pos` past the
    // last chunk and its closing CRLF; e.g. "3\r\nabc\r\n0\r\n\r\n" gives the body "abc". Anything
    // after ';' on a size line is ignored; a size that is not hex aborts the connection.
    bool readChunked(qsizetype& pos, QByteArray& body) {
        QByteArray out;
        qsizetype at = pos;
        for (;;) {
            const qsizetype lineEnd = _buffer.indexOf("\r\n", at);
            if (lineEnd < 0) {
                return false;
            }
            bool ok = false;
            const qsizetype size =
                _buffer.mid(at, lineEnd - at).split(';')[0].trimmed().toLongLong(&ok, 16);
            if (!ok) {
                _socket->abort();
                return false;
            }
            at = lineEnd + 2;
            if (size == 0) {
                const qsizetype trailerEnd = _buffer.indexOf("\r\n", at);
                if (trailerEnd < 0) {
                    return false;
                }
                pos = trailerEnd + 2;
                body = out;
                return true;
            }
            // Waits until the chunk's data and the two bytes after it are buffered; those two
            // bytes are passed over as the chunk's CRLF.
            if (_buffer.size() < at + size + 2) {
                return false;
            }
            out += _buffer.mid(at, size);
            at += size + 2;
        }
    }

    void start(FakeReply reply) {
        if (reply.mode == FakeReply::Mode::NeverAnswer) {
            return; // stays busy: nothing more is read or sent on this connection
        }
        if (reply.mode == FakeReply::Mode::CloseWithoutReply) {
            _socket->abort();
            return;
        }
        // The reply is copied into the lambda because the delay outlives this call.
        after(reply.delay, [this, reply] { sendHead(reply); });
    }

    void sendHead(const FakeReply& reply) {
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        // A Content-Length given in `reply.headers` goes out as given, whatever the body's actual
        // size.
        if (!hasHeaderIn(reply.headers, "Content-Length")) {
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        }
        // Echoes the request's wish to close, unless the reply set its own Connection header;
        // `_closeAfter` stays as the request decided either way.
        if (!hasHeaderIn(reply.headers, "Connection")) {
            head += _closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        }
        head += "\r\n";
        // The split point rounds down: a 5-byte body goes out as 2 bytes and, after `bodyDelay`,
        // the other 3, or only the 2 for DropMidBody.
        const qsizetype half = reply.body.size() / 2;
        const bool split =
            reply.mode == FakeReply::Mode::DropMidBody || reply.bodyDelay.count() > 0;
        _socket->write(head);
        if (!split) {
            sendBody(reply.body);
            return;
        }
        _socket->write(reply.body.left(half));
        // The client gets half the body under a Content-Length that announces all of it, and then
        // the end of the connection.
        if (reply.mode == FakeReply::Mode::DropMidBody) {
            _socket->flush();
            _socket->disconnectFromHost();
            return;
        }
        // The second half goes out in one write, not in pieces through `sendBody`.
        after(reply.bodyDelay, [this, rest = reply.body.mid(half)] {
            _socket->write(rest);
            finish();
        });
    }

    // The body goes out a piece at a time, as a server elsewhere would send it: handed to the
    // socket whole, megabytes would be written in one step on the thread of the program tested,
    // whose stalls are measured.
    void sendBody(QByteArray body) {
        // For an empty body `sendMore` finds `_sent` already equal to the size and finishes at
        // once.
        _outgoing = std::move(body);
        _sent = 0;
        _sending = true;
        sendMore();
    }

    // Tops the socket's write buffer up until it holds at least `bodyPiece`, then waits for
    // `bytesWritten`; e.g. for a 3 MiB body after a short head, one 1 MiB write fills it and the
    // next two follow as it drains.
    void sendMore() {
        // `bytesWritten` also fires for the head and for split halves; without this flag those
        // would start a body that is not being sent.
        if (!_sending) {
            return;
        }
        while (_sent < _outgoing.size() && _socket->bytesToWrite() < bodyPiece) {
            const qsizetype count = std::min(bodyPiece, _outgoing.size() - _sent);
            _socket->write(_outgoing.constData() + _sent, count);
            _sent += count;
        }
        if (_sent == _outgoing.size()) {
            _sending = false;
            _outgoing.clear();
            finish();
        }
    }

    // Runs `then` once `delay` has passed on the registry's clock, which a test may move itself.
    void after(std::chrono::milliseconds delay, std::function<void()> then) {
        // The deadline is handed over to this connection as parent, so it is freed with the
        // connection if it never fires; once it fires it deletes itself.
        Deadline* deadline = Registry::instance().clock().start(delay).release();
        deadline->setParent(this);
        connect(deadline, &Deadline::expired, this, [deadline, then = std::move(then)] {
            deadline->deleteLater();
            then();
        });
    }

    // With close asked for, the connection ends here and the socket's `disconnected` signal
    // deletes it; otherwise reading resumes with whatever arrived meanwhile.
    void finish() {
        if (_closeAfter) {
            _socket->disconnectFromHost();
            return;
        }
        _busy = false;
        readSome();
    }

    FakeBackend* _backend;
    QTcpSocket* _socket;
    QByteArray _buffer;
    QByteArray _outgoing;
    qsizetype _sent = 0;
    bool _sending = false;
    // True from a parsed request until its reply has been sent; it stays true for NeverAnswer, so
    // that connection reads nothing more.
    bool _busy = false;
    bool _closeAfter = false;
};

// Port 0 lets the system pick a free port; a failure to listen throws with the server's error
// text.
FakeBackend::FakeBackend(QObject* parent, const QHostAddress& address) : QObject(parent) {
    if (!_server.listen(address, 0)) {
        throw std::runtime_error("fake backend: cannot listen on " +
                                 address.toString().toStdString() + ": " +
                                 _server.errorString().toStdString());
    }
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        // One `newConnection` signal may stand for several queued sockets, so all are taken.
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            ++_connections;
            new Connection(this, socket);
        }
    });
    // The default reply to any request that no route matches.
    _fallback = [](const RecordedRequest&) {
        return FakeReply::json("{}", 404);
    };
}

// Each saved variable gets back the value it had before its first override, or is unset if it had
// none.
FakeBackend::~FakeBackend() {
    for (const auto& [name, value] : _savedEnv) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
}

quint16 FakeBackend::port() const {
    return _server.serverPort();
}

QUrl FakeBackend::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl FakeBackend::url(const QString& pathAndQuery) const {
    return QUrl(baseUrl().toString() + pathAndQuery);
}

// The path is kept as written and compared against the decoded request path; the query items are
// decoded the way a request's are.
FakeBackend::Route FakeBackend::makeRoute(const QByteArray& method, const QString& route,
                                          FakeHandler handler) {
    Route made;
    made.method = method;
    const qsizetype question = route.indexOf(u'?');
    made.path = question < 0 ? route : route.left(question);
    if (question >= 0) {
        made.query = decodePairs(route.mid(question + 1).toUtf8(), false);
    }
    made.handler = std::move(handler);
    return made;
}

void FakeBackend::on(const QByteArray& method, const QString& route, FakeReply reply) {
    on(method, route, [reply](const RecordedRequest&) { return reply; });
}

void FakeBackend::on(const QByteArray& method, const QString& route, FakeHandler handler) {
    _routes.append(makeRoute(method, route, std::move(handler)));
}

void FakeBackend::once(const QByteArray& method, const QString& route, FakeReply reply) {
    Route made = makeRoute(method, route, [reply](const RecordedRequest&) { return reply; });
    made.oneShot = true;
    _routes.append(std::move(made));
}

void FakeBackend::setFallback(FakeHandler handler) {
    _fallback = std::move(handler);
}

void FakeBackend::clearRoutes() {
    _routes.clear();
}

// Method and path must match exactly, case-sensitive; each route query item must appear as the
// same name and value anywhere in the request's query, and extra items are allowed. E.g.
// "/api.php?_method=mypages" matches "/api.php?x=1&_method=mypages", not "/api.php?_method=other".
bool FakeBackend::matches(const Route& route, const RecordedRequest& request) {
    if (route.method != request.method || route.path != request.path) {
        return false;
    }
    for (const auto& item : route.query) {
        if (!request.query.contains(item)) {
            return false;
        }
    }
    return true;
}

FakeReply FakeBackend::answer(const RecordedRequest& request) {
    // One-shot replies first, oldest first; then the newest lasting route.
    for (qsizetype i = 0; i < _routes.size(); ++i) {
        if (_routes[i].oneShot && matches(_routes[i], request)) {
            // The one-shot route is removed before its handler runs, so it serves this request and
            // no other.
            const FakeHandler handler = _routes.takeAt(i).handler;
            return handler(request);
        }
    }
    // Searched from the end, so a later `on` for the same method and path overrides an earlier
    // one.
    for (qsizetype i = _routes.size() - 1; i >= 0; --i) {
        if (matches(_routes[i], request)) {
            return _routes[i].handler(request);
        }
    }
    return _fallback(request);
}

QList<RecordedRequest> FakeBackend::requests(const QByteArray& method, const QString& route) const {
    // A route without a handler serves only as a pattern, so a query in `route` narrows the
    // results just as it narrows route matching.
    const Route pattern = makeRoute(method, route, {});
    QList<RecordedRequest> found;
    for (const auto& request : _requests) {
        if (matches(pattern, request)) {
            found.append(request);
        }
    }
    return found;
}

RecordedRequest FakeBackend::lastRequest() const {
    return _requests.isEmpty() ? RecordedRequest{} : _requests.last();
}

// Each pass runs a nested event loop that quits on a new request or after 10 ms, on real time, not
// the registry's clock; a count already reached returns true without running the loop.
bool FakeBackend::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (_requests.size() < count && clock.elapsed() < timeout.count()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        connect(this, &FakeBackend::requestReceived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return _requests.size() >= count;
}

void FakeBackend::overrideEnv(const char* name) {
    const bool saved = std::any_of(_savedEnv.cbegin(), _savedEnv.cend(),
                                   [name](const auto& entry) { return entry.first == name; });
    // Only the first override of a name saves its value, so two calls still restore the value from
    // before both.
    if (!saved) {
        _savedEnv.append({QByteArray(name), qEnvironmentVariableIsSet(name)
                                                ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt});
    }
    qputenv(name, baseUrl().toString().toUtf8());
}

void FakeBackend::useAsApiHost() {
    overrideEnv("QUELTA_API_BASE");
}

void FakeBackend::useAsProfileHost() {
    overrideEnv("QUELTA_PROFILE_BASE");
}

void FakeBackend::useAsHosts() {
    useAsApiHost();
    useAsProfileHost();
}
