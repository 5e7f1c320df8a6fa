/*
 * Serves one rclone socket as a small HTTP/1.1 server, one request at a time. takeHead parses a
 * head from the buffered bytes, dispatch checks it and its credentials, and then either answer
 * replies locally or forward sends it to the site's drive through the server's shared network
 * manager. onHead, pump and onFinished copy the drive's head and body back, paced by what the
 * socket still has to write. endExchange records upload, delete and move outcomes, resets the
 * per-request state and then closes the socket or waits for the next request.
 */
#include "relay/relay_connection.h"

#include "relay/drive_relay_server.h"
#include "relay/request_body.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrl>

using namespace std::chrono_literals;

namespace {
// A head of more than 64 KiB without its end is refused with 431; this is also the most taken from
// the socket in one read.
constexpr qsizetype headLimit = 64 * 1024;
// 1 MiB: both the read buffer of the drive's reply and the most the client socket may hold
// unwritten before pump stops copying.
constexpr qint64 writeRoom = 1 << 20;

// Headers that belong to one connection, which each side of the relay sets for itself, and
// those that the relay sets itself.
bool ownRequestHeader(const QByteArray& name) {
    // Names arrive lowercased. Authorization is replaced by the drive's own credentials, and
    // Content-Length and Expect are set or answered by the relay itself.
    return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
           name == "te" || name == "trailer" || name == "upgrade" || name == "host" ||
           name == "content-length" || name == "transfer-encoding" || name == "expect" ||
           name == "authorization" || name == "proxy-authorization";
}

bool ownResponseHeader(const QByteArray& name) {
    // Content-Length and Transfer-Encoding are written again by onHead from what the relay
    // actually sends.
    return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
           name == "te" || name == "trailer" || name == "upgrade" || name == "content-length" ||
           name == "transfer-encoding" || name == "location";
}

// A header value from the drive, one line per value, with nothing that could end the head.
QList<QByteArray> headerValues(const QByteArray& value) {
    QList<QByteArray> values;
    // A value such as a CR LF b becomes the two lines "a " and "b", each sent as a header of its
    // own, so no bare line break reaches rclone.
    for (QByteArray part : value.split('\n')) {
        part.replace('\r', ' ');
        values.append(part);
    }
    return values;
}

// Errors with no status from the drive: the transfer itself failed.
bool transportError(QNetworkReply::NetworkError error) {
    // Rests on the numbering of QNetworkReply::NetworkError: values below ContentAccessDenied are
    // network and proxy errors, and ProtocolUnknownError up to InternalServerError are protocol
    // errors; content and server errors, which carry an HTTP status, fall outside.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           (error >= QNetworkReply::ProtocolUnknownError &&
            error < QNetworkReply::InternalServerError);
}

bool unreachable(QNetworkReply::NetworkError error) {
    // These count as the drive being out of reach: onFinished answers 503 instead of 502, and a
    // failed upload is marked unreachable instead of connection.
    return error == QNetworkReply::ConnectionRefusedError ||
           error == QNetworkReply::HostNotFoundError || error == QNetworkReply::TimeoutError ||
           error == QNetworkReply::SslHandshakeFailedError ||
           error == QNetworkReply::TemporaryNetworkFailureError ||
           error == QNetworkReply::NetworkSessionFailedError ||
           error == QNetworkReply::UnknownNetworkError;
}

QByteArray origin(const QUrl& url) {
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
        .toEncoded();
}
} // namespace

// Names are matched case-insensitively against a lowercase name; the first match wins, and a
// missing header gives an empty array, which callers treat as absent.
QByteArray RelayConnection::Request::header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name.toLower() == lowerName) {
            return value;
        }
    }
    return {};
}

// The connection is a child of the socket, so the socket's deletion in onGone takes the connection
// with it.
RelayConnection::RelayConnection(QTcpSocket* client, DriveRelayServer& server)
    : QObject(client), _client(client), _server(server) {
    // What waits in the socket is bounded: a body comes on only as fast as the drive takes it.
    _client->setReadBufferSize(256 * 1024);
    connect(_client, &QTcpSocket::readyRead, this, &RelayConnection::onReadable);
    connect(_client, &QTcpSocket::bytesWritten, this, &RelayConnection::pump);
    connect(_client, &QTcpSocket::disconnected, this, &RelayConnection::onGone);
    _idle.setSingleShot(true);
    _idle.setInterval(5min);
    // A connection quiet for five minutes between requests is aborted; the timer is stopped for
    // the length of each exchange.
    connect(&_idle, &QTimer::timeout, _client, &QTcpSocket::abort);
    _idle.start();
    // Bytes may already wait in the socket when it is handed over, and readyRead may not be
    // emitted for them again.
    onReadable();
}

// A connection deleted mid-exchange still gives its count back, so the server's busy count stays
// balanced.
RelayConnection::~RelayConnection() {
    if (_inExchange) {
        _server.exchangeEnded();
    }
}

void RelayConnection::onGone() {
    if (std::exchange(_gone, true)) {
        return;
    }
    if (_reply && !_reply->isFinished()) {
        // The client gave up: nothing of a half-sent body is to count as the file.
        _reply->abort();
    }
    _client->deleteLater();
}

void RelayConnection::onReadable() {
    if (_gone) {
        return;
    }
    // While a request body is streaming, new bytes belong to it and are pulled by the RequestBody,
    // not parsed as a head.
    if (_body) {
        _body->pull();
        return;
    }
    if (_inExchange) {
        // The next request waits in the socket until this one is answered.
        return;
    }
    if (takeHead()) {
        dispatch();
    }
}

bool RelayConnection::takeHead() {
    // Loops until a whole head is buffered, the buffer passes headLimit, or the socket has nothing
    // more; only the last returns false, leaving the partial head in _in for the next readyRead.
    for (;;) {
        const qsizetype end = _in.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = _in.left(end);
            // The four bytes of the blank line go too, so _in starts with the body or the next
            // request.
            _in.remove(0, end + 4);
            QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> first = lines.takeFirst().trimmed().split(' ');
            Request request;
            // A request line needs exactly three parts, as in GET /dav/a.txt HTTP/1.1; anything
            // else is marked for a 400 and the connection closes after it.
            if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
                request.keepAlive = false;
                request.refused = 400;
                _request = request;
                return true;
            }
            request.method = first[0];
            request.target = first[1];
            // HTTP/1.1 keeps the connection by default and HTTP/1.0 closes it; a keep-alive header
            // from 1.0 does not change that.
            request.keepAlive = first[2] != "HTTP/1.0";
            for (const QByteArray& raw : lines) {
                const QByteArray line = raw.trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) {
                    continue;
                }
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            if (request.header("connection").toLower().contains("close")) {
                request.keepAlive = false;
            }
            _request = request;
            return true;
        }
        // Only reached when no head end was found: 64 KiB and one byte with no blank line in them
        // is refused with 431.
        if (_in.size() > headLimit) {
            _request = Request{};
            _request->keepAlive = false;
            _request->refused = 431;
            return true;
        }
        const QByteArray more = _client->read(headLimit);
        if (more.isEmpty()) {
            return false;
        }
        _in += more;
    }
}

void RelayConnection::beginExchange() {
    // Marked busy first, so onReadable leaves further bytes unparsed and the idle timer cannot
    // abort an exchange.
    _inExchange = true;
    _idle.stop();
    _server.exchangeStarted();
}

void RelayConnection::dispatch() {
    beginExchange();
    Request& request = *_request;
    if (request.refused == 400) {
        answer(400, "Bad Request");
        return;
    }
    if (request.refused == 431) {
        answer(431, "Request Header Fields Too Large");
        return;
    }
    if (!request.header("transfer-encoding").isEmpty()) {
        // rclone sends every body with its length; a body of unknown length would have to be
        // held whole before it could go on.
        request.keepAlive = false;
        // The connection closes after this answer, since without a length the end of the body in
        // the stream cannot be found.
        answer(411, "Length Required");
        return;
    }
    const QByteArray length = request.header("content-length");
    if (!length.isEmpty()) {
        bool ok = false;
        request.length = length.toLongLong(&ok);
        // A length such as "12x" or "-1" is refused; the body's bounds are then unknown, so the
        // connection is not reused.
        if (!ok || request.length < 0) {
            request.keepAlive = false;
            answer(400, "Bad Request");
            return;
        }
        request.hasBody = true;
    }
    const QByteArray authorization = request.header("authorization");
    // A Bearer token is only ever the control key; a wrong one falls through with no site and gets
    // 401.
    if (authorization.startsWith("Bearer ")) {
        if (_server.isControlKey(QString::fromUtf8(authorization.mid(7)))) {
            answerControl();
            return;
        }
    } else if (authorization.startsWith("Basic ")) {
        // Split at the first colon, so a user name cannot hold one but a key can: user:ab:cd gives
        // user and ab:cd.
        const QByteArray pair = QByteArray::fromBase64(authorization.mid(6));
        const qsizetype colon = pair.indexOf(':');
        if (colon > 0) {
            _site = _server.siteFor(QString::fromUtf8(pair.left(colon)),
                                    QString::fromUtf8(pair.mid(colon + 1)));
        }
    }
    // Targets must be paths; an absolute URL or * as the target is refused here as well.
    if (!_site || !request.target.startsWith('/')) {
        answer(401, "Unauthorized");
        return;
    }
    _path = sitePath(*_site, request.target);
    // A DELETE held back by UploadOutcomes is answered 204 without reaching the drive.
    if (request.method == "DELETE" && _server.outcomes().holdDelete(_site->username, _path)) {
        DriveRelayServer::log(QStringLiteral("Kept %1/%2 on the drive: its upload failed a moment "
                                             "ago, and its change is still to be sent")
                                  .arg(_site->username, _path));
        answer(204, "No Content");
        return;
    }
    forward(*_site);
}

QString RelayConnection::sitePath(const RelaySite& site, const QByteArray& target) const {
    // The query is cut off, the path decoded and the drive's base path removed: for a drive at
    // /dav/u and target /dav/u/My%20File?x the result is My File; a path outside the base comes
    // back whole.
    const qsizetype query = target.indexOf('?');
    const QByteArray raw = query < 0 ? target : target.left(query);
    const QString path = QUrl::fromPercentEncoding(raw);
    QString base = site.drive.path(QUrl::FullyDecoded);
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    if (path.startsWith(base)) {
        return path.mid(base.size());
    }
    return path;
}

void RelayConnection::answerControl() {
    // Only GET /uploads is served to the control key, as {"failed": ...}; any other method or path
    // gets 404.
    if (_request->method == "GET" && _request->target == "/uploads") {
        const QJsonObject status{{QStringLiteral("failed"), _server.outcomes().failures()}};
        answer(200, "OK", QJsonDocument(status).toJson(QJsonDocument::Compact),
               {{"Content-Type", "application/json"}});
        return;
    }
    answer(404, "Not Found");
}

void RelayConnection::answer(int status, const QByteArray& reason, const QByteArray& body,
                             const Headers& extra) {
    Request& request = *_request;
    // A body that came with a request answered here is dropped; one that has not all come yet
    // ends the connection.
    if (request.hasBody && request.length > 0) {
        // A body whole in _in is skipped over; a 10-byte body of which 4 bytes have come closes
        // the connection instead, since the other 6 would be read as a head.
        if (request.length <= _in.size()) {
            _in.remove(0, static_cast<qsizetype>(request.length));
        } else {
            request.keepAlive = false;
        }
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : extra) {
        out += name + ": " + value + "\r\n";
    }
    if (status == 401) {
        out += "WWW-Authenticate: Basic realm=\"drive\"\r\n";
    }
    // 204 carries no Content-Length; every other answer states its body's size, so a kept
    // connection knows where it ends.
    if (status != 204) {
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    if (!request.keepAlive) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    if (request.method != "HEAD") {
        out += body;
    }
    _client->write(out);
    _headSent = true;
    // Local answers end the exchange at once and never count as cut.
    endExchange(false);
}

void RelayConnection::forward(const RelaySite& site) {
    Request& request = *_request;
    // rclone's target is appended unchanged to the drive's scheme, host and port, so it carries
    // the drive's path itself; StrictMode rejects malformed encodings.
    const QUrl url = QUrl::fromEncoded(origin(site.drive) + request.target, QUrl::StrictMode);
    if (!url.isValid()) {
        request.keepAlive = false;
        answer(400, "Bad Request");
        return;
    }
    QNetworkRequest upstream(url);
    upstream.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1 only, and no cache or cookie jar: each request goes to the drive and leaves nothing
    // in the manager.
    upstream.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    upstream.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          QNetworkRequest::AlwaysNetwork);
    upstream.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    upstream.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    upstream.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    bool encodings = false;
    for (const auto& [name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (ownRequestHeader(lower)) {
            continue;
        }
        QByteArray sent = value;
        if (lower == "destination") {
            // rclone names the target of a move on the relay; the drive knows it on itself.
            const QByteArray own = _server.ownOrigin();
            // Only destinations on the relay are rewritten: the relay's origin followed by
            // /dav/b.txt becomes the drive's origin followed by /dav/b.txt, and with the drive's
            // base /dav, _destination becomes b.txt.
            if (sent.startsWith(own + '/')) {
                sent = origin(site.drive) + sent.mid(own.size());
                _destination = sitePath(site, sent.mid(origin(site.drive).size()));
            }
        }
        encodings = encodings || lower == "accept-encoding";
        // Repeated headers are merged into one comma-separated value, since setRawHeader replaces
        // rather than adds.
        const QByteArray before = upstream.rawHeader(name);
        upstream.setRawHeader(name, before.isEmpty() ? sent : before + ", " + sent);
    }
    if (!encodings) {
        // The body goes back to rclone as the drive sends it, never unpacked on the way.
        upstream.setRawHeader("Accept-Encoding", "identity");
    }
    // The drive sees the site's token, never the key rclone used to reach the relay.
    upstream.setRawHeader("Authorization",
                          "Basic " +
                              (site.username + QLatin1Char(':') + site.token).toUtf8().toBase64());
    // The relay answers 100 Continue itself so rclone starts sending; the body then streams to the
    // drive without waiting on the drive's own go-ahead.
    if (request.header("expect").toLower() == "100-continue") {
        _client->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (request.hasBody) {
        // Streamed as it comes, never held whole: the length is known.
        upstream.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        upstream.setHeader(QNetworkRequest::ContentLengthHeader, request.length);
        // Body bytes read along with the head go to the RequestBody first, at most request.length
        // of them, so bytes of a following request stay in _in.
        const qint64 ready = std::min<qint64>(request.length, _in.size());
        _body = new RequestBody(_client, _in.left(ready), request.length, this);
        _in.remove(0, ready);
    }
    _bodiless = request.method == "HEAD";
    QNetworkAccessManager& network = _server.network();
    _reply = _bodiless ? network.head(upstream)
                       : network.sendCustomRequest(upstream, request.method, _body);
    // Taken from the drive only as fast as rclone takes it.
    _reply->setReadBufferSize(writeRoom);
    connect(_reply, &QNetworkReply::metaDataChanged, this, &RelayConnection::onHead);
    connect(_reply, &QNetworkReply::readyRead, this, &RelayConnection::pump);
    connect(_reply, &QNetworkReply::finished, this, &RelayConnection::onFinished);
    // Starts taking body bytes already in the socket, for which no readyRead may come again.
    if (_body) {
        _body->pull();
    }
}

void RelayConnection::onHead() {
    // The head is written once, and only when the drive's status is known; metaDataChanged can
    // come before that or more than once.
    if (_headSent || _gone || !_reply) {
        return;
    }
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return;
    }
    const int code = status.toInt();
    QByteArray reason = _reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    // Reason phrase and header values are cleaned of line breaks so nothing from the drive can end
    // a line of the head early.
    reason.replace('\r', ' ').replace('\n', ' ');
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : _reply->rawHeaderPairs()) {
        if (ownResponseHeader(name.toLower())) {
            continue;
        }
        for (const QByteArray& one : headerValues(value)) {
            out += name + ": " + one + "\r\n";
        }
    }
    if (code >= 300 && code < 400 && _reply->hasRawHeader("Location")) {
        DriveRelayServer::log(QStringLiteral("The drive of %1 answered %2 with a redirect, which "
                                             "is not followed")
                                  .arg(_site->username)
                                  .arg(code));
    }
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    // 1xx, 204 and 304 answers carry no body by HTTP's rules, nor does any answer to HEAD; their
    // bytes from the drive are read and dropped in pump.
    _bodiless = _bodiless || code == 204 || code == 304 || code < 200;
    if (length.isValid()) {
        _length = length.toLongLong();
    }
    // A bodiless answer states the drive's length only for HEAD, where it gives rclone the
    // resource's size.
    if (_bodiless) {
        if (_length && _request->method == "HEAD") {
            out += "Content-Length: " + QByteArray::number(*_length) + "\r\n";
        }
    } else if (_length) {
        out += "Content-Length: " + QByteArray::number(*_length) + "\r\n";
    } else {
        _chunked = true;
        out += "Transfer-Encoding: chunked\r\n";
    }
    if (!_request->keepAlive) {
        out += "Connection: close\r\n";
    }
    _client->write(out + "\r\n");
    _headSent = true;
    pump();
}

void RelayConnection::pump() {
    if (!_reply || !_headSent || _gone) {
        return;
    }
    // Copies only while the socket holds under 1 MiB unwritten; bytesWritten calls pump again as
    // it drains, and the reply's own 1 MiB buffer stops reading from the drive meanwhile.
    while (_reply->bytesAvailable() > 0 && _client->bytesToWrite() < writeRoom) {
        const QByteArray data = _reply->read(256 * 1024);
        if (data.isEmpty()) {
            break;
        }
        if (_bodiless) {
            continue;
        }
        if (_chunked) {
            // Each piece becomes one chunk with its size in hex: 4096 bytes go out as 1000, CR LF,
            // the data, CR LF.
            _client->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        } else {
            _client->write(data);
        }
        _sent += data.size();
    }
    if (_reply->isFinished() && _reply->bytesAvailable() == 0) {
        const QNetworkReply::NetworkError error = _reply->error();
        // An answer is cut when the transfer failed or the bytes sent differ from the drive's
        // Content-Length, as with 900 of 1000.
        const bool cut = transportError(error) || (!_bodiless && _length && _sent != *_length);
        // The closing zero chunk is written only for a whole body, so a broken one stays
        // unfinished in rclone's eyes.
        if (!cut && _chunked) {
            _client->write("0\r\n\r\n");
        }
        endExchange(cut);
    }
}

void RelayConnection::onFinished() {
    if (!_reply) {
        return;
    }
    // finished may come before any head was written; onHead is tried once more with the final
    // status.
    if (!_headSent && !_gone) {
        onHead();
    }
    if (!_headSent && !_gone) {
        // No answer from the drive at all.
        const QNetworkReply::NetworkError error = _reply->error();
        DriveRelayServer::log(QStringLiteral("%1 %2/%3 did not reach the drive: %4")
                                  .arg(QString::fromLatin1(_request->method), _site->username,
                                       _path, _reply->errorString()));
        // Kept open only if rclone's whole body was read, so no leftover body bytes are parsed as
        // the next request.
        _request->keepAlive = _request->keepAlive && (!_body || _body->complete());
        // 503 when the drive was out of reach (refused, not found, timed out and the like), 502
        // for any other failure.
        const int status = unreachable(error) ? 503 : 502;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) +
                         (status == 503 ? " Service Unavailable" : " Bad Gateway") +
                         "\r\nContent-Length: 0\r\n";
        if (!_request->keepAlive) {
            out += "Connection: close\r\n";
        }
        _client->write(out + "\r\n");
        _headSent = true;
        // A whole answer of the relay's own: the connection stays sound.
        endExchange(false);
        return;
    }
    // rclone has left: the exchange ends as cut, so no upload counts as done.
    if (_gone) {
        endExchange(true);
        return;
    }
    pump();
}

void RelayConnection::endExchange(bool cut) {
    if (!_inExchange) {
        return;
    }
    // Outcomes are recorded only for requests sent to a drive; local answers have no reply.
    if (_reply && _site) {
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.isValid() ? status.toInt() : 0;
        // Only a 2xx answer that was not broken off counts as done.
        const bool done = code >= 200 && code < 300 && !cut;
        UploadOutcomes& outcomes = _server.outcomes();
        const QByteArray& method = _request->method;
        if (method == "PUT") {
            // A PUT counts as uploaded only on 2xx with the RequestBody reporting taken();
            // anything else is recorded as a failure with its time in milliseconds.
            if (done && (!_body || _body->taken())) {
                outcomes.uploadDone(_site->username, _path);
            } else {
                UploadOutcomes::Failure failure;
                // A failure without an HTTP answer has status 0 and a cut kind instead: a refused
                // connection is unreachable, a dropped one connection.
                failure.status = transportError(_reply->error()) ? 0 : code;
                if (failure.status == 0) {
                    failure.cut = unreachable(_reply->error()) ? UploadOutcomes::Cut::unreachable
                                                               : UploadOutcomes::Cut::connection;
                }
                failure.at = QDateTime::currentMSecsSinceEpoch();
                outcomes.uploadFailed(_site->username, _path, failure);
                DriveRelayServer::log(QStringLiteral("The upload of %1/%2 failed: %3")
                                          .arg(_site->username, _path,
                                               failure.status != 0 ? QString::number(failure.status)
                                                                   : QStringLiteral("no answer")));
            }
        } else if (method == "DELETE" && (done || code == 404)) {
            outcomes.removed(_site->username, _path);
        } else if (method == "MOVE" && done && !_destination.isEmpty()) {
            outcomes.moved(_site->username, _path, _destination);
        }
    }
    const bool bodyRead = !_body || _body->complete();
    const bool reusable = _request && _request->keepAlive && bodyRead && !cut && !_gone;
    if (_reply) {
        // Disconnected first, so late signals from the reply no longer reach this connection once
        // it is reset.
        _reply->disconnect(this);
        _reply->deleteLater();
        _reply = nullptr;
    }
    if (_body) {
        _body->deleteLater();
        _body = nullptr;
    }
    _request.reset();
    _site = nullptr;
    _path.clear();
    _destination.clear();
    _headSent = false;
    _chunked = false;
    _bodiless = false;
    _length.reset();
    _sent = 0;
    _inExchange = false;
    // Given back before any close below; the destructor will not give it again, since _inExchange
    // is now false.
    _server.exchangeEnded();
    if (_gone) {
        return;
    }
    if (cut) {
        // rclone must see that the answer broke off.
        _client->abort();
        return;
    }
    // Not reusable when the request asked to close, its body was not all read, or an earlier step
    // forced a close; the socket closes after its pending writes.
    if (!reusable) {
        _client->disconnectFromHost();
        return;
    }
    // Queued rather than called, so the next request is parsed once the current call stack, often
    // inside a reply's signal, has unwound.
    _idle.start();
    // The next request may have come already.
    QMetaObject::invokeMethod(this, &RelayConnection::onReadable, Qt::QueuedConnection);
}
