#include "drive/webdav_service.h"

#include "core/console.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "core/safe_address.h"
#include "core/secrets.h"
#include "core/settings_store.h"
#include "drive/file_body.h"
#include "drive/webdav_reply.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

using namespace std::chrono_literals;

namespace {
const QString keyUrl = QStringLiteral("webdav_url");
const QString keyUser = QStringLiteral("webdav_user");
const QString keyPass = QStringLiteral("webdav_pass");
const QString keyPageId = QStringLiteral("webdav_page_id");
const QString keyLabel = QStringLiteral("webdav_label");
const QString keySandbox = QStringLiteral("webdav_is_sandbox");
const QString keySandboxFiles = QStringLiteral("webdav_sandbox_files");

const QString readOnlyMessage =
    QStringLiteral("The /quelta folder is the read-only platform documentation.");
const QString reservedMessage = QStringLiteral("Names starting with a dot are reserved.");
const QString systemMessage = QStringLiteral("System files cannot be deleted.");
const QString nameMessage =
    QStringLiteral("A name cannot be empty, \".\" or \"..\", nor hold \"/\" or \"\\\".");
const QString pathMessage = QStringLiteral("A path cannot hold a \".\" or \"..\" segment.");

constexpr auto probeBound = 15s;
constexpr auto quotaBound = 10s;
// A download on which nothing has arrived for this long fails.
constexpr auto stallBound = 60s;

std::unique_ptr<WebDAVService>& slot() {
    static std::unique_ptr<WebDAVService> service;
    return service;
}

// A stored text; a value of another type counts as none rather than stopping the start-up.
std::optional<QString> storedText(const QString& key) {
    try {
        return Registry::instance().settings().getString(key);
    } catch (const SettingsTypeError&) {
        return std::nullopt;
    }
}

QString withSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The reply of one request, stopped if still running when dropped.
class Exchange {
public:
    explicit Exchange(QNetworkReply* reply) : _reply(reply) {}
    ~Exchange() {
        // Deleting a running reply stops it. Not abort(): once the reply's end has arrived (a
        // refusal read at its status, say), its failure is already queued, and an abort would
        // end the reply a second time.
        if (_reply) {
            _reply->deleteLater();
        }
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    QNetworkReply* reply() const { return _reply; }
    bool gone() const { return _reply.isNull(); }
    bool finished() const { return _reply && _reply->isFinished(); }
    int status() const {
        return _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    bool hasStatus() const { return status() > 0; }
    // Failed below HTTP: no connection, connection lost mid-body, aborted, proxy, TLS.
    bool transportFailed() const {
        if (!_reply) {
            return true;
        }
        const auto error = _reply->error();
        return error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied ||
                                                   error == QNetworkReply::ProtocolUnknownError ||
                                                   error == QNetworkReply::ProtocolFailure);
    }
    QString failureText() const {
        return _reply ? _reply->errorString() : QStringLiteral("the request was cancelled");
    }

private:
    QPointer<QNetworkReply> _reply;
};

// Resumes when the reply finishes, when its status and headers arrive (with `headers`), when
// it is destroyed, or when `bound` passes.
class ReplyWait {
public:
    ReplyWait(const Exchange& exchange, bool headers,
              std::optional<std::chrono::milliseconds> bound = std::nullopt)
        : _exchange(exchange), _headers(headers), _bound(bound) {}

    bool await_ready() const {
        return _exchange.gone() || _exchange.finished() || (_headers && _exchange.hasStatus());
    }
    void await_suspend(std::coroutine_handle<> handle) {
        _context = std::make_unique<QObject>();
        auto fired = std::make_shared<bool>(false);
        auto resume = [fired, handle] {
            if (!*fired) {
                *fired = true;
                handle.resume();
            }
        };
        QNetworkReply* reply = _exchange.reply();
        QObject::connect(reply, &QNetworkReply::finished, _context.get(), resume);
        QObject::connect(reply, &QObject::destroyed, _context.get(), resume);
        if (_headers) {
            QObject::connect(reply, &QNetworkReply::metaDataChanged, _context.get(), resume);
        }
        if (_bound) {
            QTimer::singleShot(*_bound, _context.get(), resume);
        }
    }
    void await_resume() {}

private:
    const Exchange& _exchange;
    bool _headers;
    std::optional<std::chrono::milliseconds> _bound;
    std::unique_ptr<QObject> _context;
};

QNetworkRequest request(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) {
    QNetworkRequest request(url);
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        request.setRawHeader(it.key(), it.value());
    }
    // Our own header carries the credentials: no cached ones, and no redirect that would carry
    // them to another server.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QNetworkReply* send(const QByteArray& method, const QNetworkRequest& request,
                    const QByteArray& body = {}) {
    return Registry::instance().network().sendCustomRequest(request, method, body);
}

// Waits for the whole reply. A failure below HTTP raises `prefix` + its text; else the status.
// Waits for the whole reply. A failure below HTTP raises `prefix` + its text; else the status.
QCoro::Task<int> finish(const Exchange& exchange, QString prefix) {
    co_await ReplyWait(exchange, false);
    if (exchange.transportFailed() || !exchange.hasStatus()) {
        throw WebDAVException(prefix + exchange.failureText());
    }
    co_return exchange.status();
}

// The network stack may take a connection closed mid-body for the end of the reply; a body
// shorter than its stated length is a failure, not a shorter listing or file. `consumed`
// counts the body bytes already read from the finished reply.
void requireWholeBody(const Exchange& exchange, const QString& prefix, qint64 consumed = 0) {
    QNetworkReply* reply = exchange.reply();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 received = consumed + reply->bytesAvailable();
    if (length.isValid() && !reply->hasRawHeader("Content-Encoding") &&
        received < length.toLongLong()) {
        throw WebDAVException(prefix + QStringLiteral("the connection closed after %1 of %2 bytes")
                                           .arg(received)
                                           .arg(length.toLongLong()));
    }
}

// Whether the drive holds a folder at `url` (a folder's address, with its final "/"): a Depth 0
// PROPFIND. Anything else there, or nothing, is no folder; a failure below HTTP raises `prefix`
// and its text.
QCoro::Task<bool> isFolder(QUrl url, QHash<QByteArray, QByteArray> headers, QString prefix) {
    headers.insert("Depth", "0");
    const Exchange exchange(send("PROPFIND", request(url, headers)));
    const int status = co_await finish(exchange, prefix);
    if (status != 200 && status != 207) {
        co_return false;
    }
    requireWholeBody(exchange, prefix);
    co_return WebDAVReply::parseIsCollection(exchange.reply()->readAll()).value_or(false);
}

// The probe's answer: accepted, refused, or an error raised.
QCoro::Task<bool> probe(QString url, QString username, QString token) {
    const QString base = withSlash(url);
    const QHash<QByteArray, QByteArray> headers{
        {"Authorization", WebDAVService::_basicAuth(username, token).toUtf8()},
        {"Depth", "0"},
        {"Content-Type", "application/xml"}};
    const Exchange exchange(send("PROPFIND", request(QUrl(base), headers)));
    co_await ReplyWait(exchange, true, Registry::instance().scaled(probeBound));
    const QString prefix = QStringLiteral("Cloud Drive unreachable: ");
    if (!exchange.hasStatus()) {
        if (exchange.gone() || exchange.finished()) {
            throw WebDAVException(prefix + exchange.failureText());
        }
        throw WebDAVException(
            prefix +
            TimeoutError(QStringLiteral("no answer within %1 seconds").arg(probeBound.count()))
                .message());
    }
    const int status = exchange.status();
    if (status == 200 || status == 207) {
        co_return true;
    }
    if (status == 401 || status == 403) {
        co_return false;
    }
    throw WebDAVException(QStringLiteral("Cloud Drive answered %1.").arg(status));
}

// Hands the body of a 200 or 207 listing reply, as it arrives, to a parser on a thread of its
// own, so that the parse runs alongside the transfer and off this thread.
class ListingFeed {
public:
    ListingFeed(const Exchange& exchange, const QString& path, const QString& base)
        : _exchange(exchange), _parser(path, base) {
        _worker.moveToThread(&_thread);
        _thread.start();
        QNetworkReply* reply = exchange.reply();
        QObject::connect(reply, &QIODevice::readyRead, &_context, [this] { drain(); });
        QObject::connect(reply, &QNetworkReply::finished, &_context, [this] { drain(); });
    }
    ~ListingFeed() {
        _thread.quit();
        _thread.wait();
    }
    ListingFeed(const ListingFeed&) = delete;
    ListingFeed& operator=(const ListingFeed&) = delete;

    // Body bytes read from the reply so far.
    qint64 consumed() const { return _consumed; }

    // The parsed items once the whole body has arrived; throws the parser's error.
    QCoro::Task<QList<WebDAVItem>> result() {
        drain();
        std::optional<QList<WebDAVItem>> items;
        std::exception_ptr error;
        co_await ThreadEnd(&_thread, [&] {
            QMetaObject::invokeMethod(
                &_worker,
                [&] {
                    try {
                        items = _parser.finish();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
        });
        if (error) {
            std::rethrow_exception(error);
        }
        co_return std::move(*items);
    }

private:
    void drain() {
        QNetworkReply* reply = _exchange.reply();
        const int status = _exchange.status();
        if (!reply || (status != 200 && status != 207) || reply->bytesAvailable() <= 0) {
            return;
        }
        const QByteArray piece = reply->readAll();
        _consumed += piece.size();
        QMetaObject::invokeMethod(
            &_worker, [this, piece] { _parser.feed(piece); }, Qt::QueuedConnection);
    }

    const Exchange& _exchange;
    WebDAVReply::ListingParser _parser;
    qint64 _consumed = 0;
    QThread _thread;
    QObject _worker; // lives on _thread; destroyed after it has stopped
    QObject _context;
};

// Copies the body of a 200 reply into `sink` as it arrives; the rest is read and dropped. A
// body of more than `limit` bytes is cut off by aborting the reply.
class BodySink {
public:
    BodySink(const Exchange& exchange, QIODevice* sink, std::optional<qint64> limit = {})
        : _exchange(exchange), _sink(sink), _limit(limit) {
        QNetworkReply* reply = exchange.reply();
        reply->setReadBufferSize(1 << 20);
        QObject::connect(reply, &QIODevice::readyRead, &_context, [this] { drain(); });
        QObject::connect(reply, &QNetworkReply::finished, &_context, [this] { drain(); });
    }
    // Set when the sink could not take the data; the reply was aborted then.
    std::optional<QString> writeError;
    // Body bytes read from the reply, kept or dropped.
    qint64 consumed = 0;
    // Set when the body went beyond the limit; the reply was aborted then.
    bool overLimit = false;

private:
    void drain() {
        QNetworkReply* reply = _exchange.reply();
        if (!reply) {
            return;
        }
        const bool keep = _exchange.status() == 200 && !writeError;
        if (keep && !_reserved) {
            _reserved = true;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (_limit && length > *_limit) {
                overLimit = true;
                reply->abort();
                return;
            }
            reserve(length);
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(256 * 1024);
            consumed += chunk.size();
            if (keep && _limit && consumed > *_limit) {
                overLimit = true;
                reply->abort();
                return;
            }
            if (keep && _sink->write(chunk) != chunk.size()) {
                writeError = _sink->errorString();
                reply->abort();
                return;
            }
        }
    }
    void reserve(qint64 length) {
        auto* buffer = qobject_cast<QBuffer*>(_sink);
        if (buffer && length > 0 && length <= (qint64(1) << 30)) {
            buffer->buffer().reserve(length);
        }
    }

    const Exchange& _exchange;
    QIODevice* _sink;
    std::optional<qint64> _limit;
    QObject _context;
    bool _reserved = false;
};

// Aborts a reply on which nothing has moved (no headers, no body bytes) for `bound`, or when
// `cancel` is destroyed; says which of the two ended it.
class ReplyWatch {
public:
    ReplyWatch(const Exchange& exchange, std::chrono::milliseconds bound, const QObject* cancel)
        : _bound(bound) {
        QNetworkReply* reply = exchange.reply();
        _timer.setSingleShot(true);
        // Every connection ends with the watch: the reply and `cancel` may outlive it.
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this, reply] {
            stalled = true;
            reply->abort();
        });
        const auto moved = [this] {
            _timer.start(_bound);
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &_timer, moved);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &_timer, moved);
        if (cancel) {
            QObject::connect(cancel, &QObject::destroyed, &_timer, [this, reply] {
                cancelled = true;
                reply->abort();
            });
        }
        _timer.start(_bound);
    }
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;

    bool stalled = false;
    bool cancelled = false;

private:
    std::chrono::milliseconds _bound;
    QTimer _timer;
};

// Waits for the whole reply as `finish` does; `watch`, set up when the request was sent, tells
// a reply that stalled or was cancelled.
QCoro::Task<int> finishWatched(const Exchange& exchange, QString prefix, const ReplyWatch& watch) {
    try {
        co_return co_await finish(exchange, prefix);
    } catch (const WebDAVException&) {
        if (watch.stalled) {
            throw WebDAVException(
                prefix +
                QStringLiteral("the server sent nothing for %1 seconds").arg(stallBound.count()));
        }
        if (watch.cancelled) {
            throw WebDAVException(prefix + QStringLiteral("cancelled"));
        }
        throw;
    }
}

// GET `url` into `sink`: true for 200, false for 404; raises the download errors otherwise,
// also when nothing arrives for the stall bound or `cancel` is destroyed.
QCoro::Task<bool> download(QUrl url, QHash<QByteArray, QByteArray> headers, QIODevice* sink,
                           std::optional<qint64> limit = {}, const QObject* cancel = nullptr) {
    const Exchange exchange(Registry::instance().network().get(request(url, headers)));
    const BodySink body(exchange, sink, limit);
    ReplyWatch watch(exchange, Registry::instance().scaled(stallBound), cancel);
    const QString prefix = QStringLiteral("Download failed: ");
    co_await ReplyWait(exchange, false);
    if (body.overLimit) {
        throw WebDAVTooLargeException(
            QStringLiteral("Download stopped: the file is larger than %1 bytes.").arg(*limit));
    }
    const int status = co_await finishWatched(exchange, prefix, watch);
    if (body.writeError) {
        throw WebDAVException(prefix + *body.writeError);
    }
    if (status == 200) {
        requireWholeBody(exchange, prefix, body.consumed);
    }
    if (status == 404) {
        co_return false;
    }
    if (status != 200) {
        throw WebDAVException(QStringLiteral("Download failed (%1).").arg(status));
    }
    co_return true;
}

// A drive path with its empty segments dropped ("a//b/" is "/a/b/"), so that the rules judge
// the path the server will see. A "." or ".." segment, which the network stack or the server
// would resolve past the rules, is refused; so is one between backslashes, which some servers
// take for separators.
QString drivePath(const QString& path) {
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : segments) {
        for (const QString& piece : segment.split(QLatin1Char('\\'))) {
            if (piece == u"." || piece == u"..") {
                throw WebDAVException(pathMessage);
            }
        }
    }
    QString clean = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    if (!segments.isEmpty() && path.endsWith(QLatin1Char('/'))) {
        clean += QLatin1Char('/');
    }
    return clean;
}

// A name of one segment: it cannot reach another folder or address its own parent.
void requireSingleName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\'))) {
        throw WebDAVException(nameMessage);
    }
}

bool hasHiddenSegment(const QString& path) {
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (WebDAVService::isHidden(segment)) {
            return true;
        }
    }
    return false;
}

// The decoded path of the drive's address, "/dav/" for "https://host/dav/".
QString basePath(const QString& host) {
    return QUrl(host).path(QUrl::FullyDecoded);
}
} // namespace

WebDAVService& WebDAVService::instance() {
    auto& service = slot();
    if (!service) {
        service.reset(new WebDAVService());
    }
    return *service;
}

void WebDAVService::resetInstance() {
    slot().reset();
}

std::optional<QString> WebDAVService::remotePath() const {
    if (!_username) {
        return std::nullopt;
    }
    return QStringLiteral("sites/") + *_username + QLatin1Char('/');
}

QCoro::Task<void> WebDAVService::init() {
    _host = storedText(keyUrl);
    _username = storedText(keyUser);
    _token = co_await Secrets::read(keyPass);
    _pageId = storedText(keyPageId);
    _label = storedText(keyLabel);
    // An earlier version took any address: one that would carry the token unencrypted off this
    // computer is left unused until the site is opened again.
    if (_host && !SafeAddress::isSafe(QUrl(*_host))) {
        Console::line(QStringLiteral("The stored Cloud Drive address is not used: it is neither "
                                     "HTTPS nor on this computer"));
        _host = _username = _token = _pageId = _label = std::nullopt;
    }

    auto& settings = Registry::instance().settings();
    if (settings.contains(keySandbox)) {
        bool sandbox = false;
        try {
            sandbox = settings.getBool(keySandbox).value_or(false);
        } catch (const SettingsTypeError&) {
            sandbox = false;
        }
        settings.remove(keySandbox);
        settings.remove(keySandboxFiles);
        if (sandbox) {
            co_await logout();
        }
    }
}

QCoro::Task<void> WebDAVService::logout() {
    const auto host = std::exchange(_host, std::nullopt);
    const auto username = std::exchange(_username, std::nullopt);
    const auto token = std::exchange(_token, std::nullopt);
    const auto pageId = std::exchange(_pageId, std::nullopt);
    const auto label = std::exchange(_label, std::nullopt);
    // A step that fails leaves the stored connection whole, and the one in use too unless a
    // connect came meanwhile: the secure store goes first, the settings after in one write.
    std::exception_ptr failure;
    try {
        co_await Secrets::remove(keyPass);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            Registry::instance().settings().removeAll({keyUrl, keyUser, keyPageId, keyLabel});
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && token) {
            co_await Secrets::write(keyPass, *token);
        }
    }
    if (failure) {
        if (!_host && !_username && !_token && !_pageId && !_label) {
            _host = host;
            _username = username;
            _token = token;
            _pageId = pageId;
            _label = label;
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<bool> WebDAVService::connect(QString url, QString username, QString token,
                                         QString label, QString pageId) {
    if (!co_await probe(url, username, token)) {
        throw WebDAVRejectedException(QStringLiteral(
            "Cloud Drive rejected these credentials. Generate a new token and try again."));
    }
    const QString base = withSlash(url);
    _host = base;
    _username = username;
    _token = token;
    _pageId = pageId;
    _label = label;
    auto& settings = Registry::instance().settings();
    settings.setString(keyUrl, base);
    settings.setString(keyUser, username);
    co_await Secrets::write(keyPass, token);
    settings.setString(keyPageId, pageId);
    settings.setString(keyLabel, label);
    co_return true;
}

QCoro::Task<bool> WebDAVService::validate(QString url, QString username, QString token) {
    co_return co_await probe(std::move(url), std::move(username), std::move(token));
}

QString WebDAVService::_basicAuth(const QString& username, const QString& token) {
    return QStringLiteral("Basic ") +
           QString::fromLatin1((username + QLatin1Char(':') + token).toUtf8().toBase64());
}

QHash<QByteArray, QByteArray> WebDAVService::_authHeaders() const {
    return {{"Authorization",
             _basicAuth(_username.value_or(QString()), _token.value_or(QString())).toUtf8()}};
}

void WebDAVService::_requireConnection() const {
    if (!_host || !_username || !_token) {
        throw WebDAVException(QStringLiteral("No Cloud Drive connected."));
    }
}

void WebDAVService::_requireWritable(const QString& path) {
    if (isReadOnlyPath(path)) {
        throw WebDAVException(readOnlyMessage);
    }
}

bool WebDAVService::isReadOnlyPath(const QString& path) {
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return p == u"/quelta" || p == u"/quelta/" || p.startsWith(u"/quelta/");
}

bool WebDAVService::isHidden(const QString& name) {
    return name.startsWith(QLatin1Char('.'));
}

QUrl WebDAVService::_resolve(const QString& path) const {
    const QString rest = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    return QUrl(_host.value_or(QString()) + WebDAVReply::encodePath(rest));
}

QCoro::Task<QList<WebDAVItem>> WebDAVService::listItems(QString path) {
    _requireConnection();
    path = drivePath(path);
    const Exchange exchange(send("PROPFIND", request(_resolve(path), [&] {
                                     auto headers = _authHeaders();
                                     headers.insert("Depth", "1");
                                     return headers;
                                 }())));
    ListingFeed feed(exchange, path, basePath(*_host));
    const int status = co_await finish(exchange, QStringLiteral("Could not read folder: "));
    if (status == 401 || status == 403) {
        throw WebDAVException(QStringLiteral("The Cloud Drive token is no longer valid."));
    }
    if (status != 200 && status != 207) {
        throw WebDAVException(QStringLiteral("Server answered %1.").arg(status));
    }
    requireWholeBody(exchange, QStringLiteral("Could not read folder: "), feed.consumed());
    co_return co_await feed.result();
}

QCoro::Task<std::optional<WebDAVQuota>> WebDAVService::fetchQuota() {
    if (!_host || !_username || !_token) {
        co_return std::nullopt;
    }
    auto headers = _authHeaders();
    headers.insert("Depth", "0");
    headers.insert("Content-Type", "application/xml; charset=utf-8");
    const QByteArray body =
        R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop>)"
        R"(<D:quota-used-bytes/><D:quota-available-bytes/></D:prop></D:propfind>)";
    try {
        const Exchange exchange(send("PROPFIND", request(QUrl(*_host), headers), body));
        co_await ReplyWait(exchange, true, Registry::instance().scaled(quotaBound));
        const int status = exchange.status();
        if (status != 200 && status != 207) {
            co_return std::nullopt;
        }
        co_await finish(exchange, QString());
        requireWholeBody(exchange, QString());
        co_return WebDAVReply::parseQuota(exchange.reply()->readAll());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> WebDAVService::createFolder(QString parent, QString name) {
    // With the final "/": a server may refuse a folder's address without it.
    const QUrl url = _resolve(_writeTarget(parent, name) + QLatin1Char('/'));
    const auto headers = _authHeaders();
    const QString prefix = QStringLiteral("Could not create folder: ");
    const Exchange exchange(send("MKCOL", request(url, headers)));
    const int status = co_await finish(exchange, prefix);
    if (status == 201) {
        co_return;
    }
    // 405: something is there already, which is the folder asked for only if it is a folder.
    if (status == 405) {
        if (co_await isFolder(url, headers, prefix)) {
            co_return;
        }
        throw WebDAVException(
            prefix + QStringLiteral("\"%1\" exists already and is not a folder.").arg(name));
    }
    throw WebDAVException(QStringLiteral("Could not create folder (%1).").arg(status));
}

namespace {
// A PUT; with a condition among the headers, 412 means the file is another version.
QCoro::Task<void> put(QUrl url, QHash<QByteArray, QByteArray> headers, QIODevice* body) {
    const bool conditional = headers.contains("If-Match") || headers.contains("If-None-Match");
    headers.insert("Content-Type", "application/octet-stream");
    const Exchange exchange(
        Registry::instance().network().sendCustomRequest(request(url, headers), "PUT", body));
    const int status = co_await finish(exchange, QStringLiteral("Upload failed: "));
    if (conditional && status == 412) {
        throw WebDAVChangedException();
    }
    if (status != 200 && status != 201 && status != 204) {
        throw WebDAVException(QStringLiteral("Upload failed (%1).").arg(status));
    }
}

// The version of the file at `url`; the failures begin with `failed` ("Upload failed"), as
// for a download when nothing arrives for the stall bound or `cancel` is destroyed.
QCoro::Task<WebDAVVersion> readVersion(QUrl url, QHash<QByteArray, QByteArray> headers,
                                       QString failed, const QObject* cancel = nullptr) {
    headers.insert("Depth", "0");
    headers.insert("Content-Type", "application/xml; charset=utf-8");
    const QByteArray body =
        R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop>)"
        R"(<D:getetag/><D:getcontentlength/><D:getlastmodified/></D:prop></D:propfind>)";
    const Exchange exchange(send("PROPFIND", request(url, headers), body));
    const QString prefix = failed + QStringLiteral(": ");
    ReplyWatch watch(exchange, Registry::instance().scaled(stallBound), cancel);
    const int status = co_await finishWatched(exchange, prefix, watch);
    if (status == 404) {
        co_return WebDAVVersion{};
    }
    if (status != 200 && status != 207) {
        throw WebDAVException(QStringLiteral("%1 (%2).").arg(failed).arg(status));
    }
    requireWholeBody(exchange, prefix);
    try {
        co_return WebDAVReply::parseVersion(exchange.reply()->readAll());
    } catch (const ReplyFormatError& error) {
        throw WebDAVException(prefix + error.message());
    }
}
} // namespace

QString WebDAVService::_writeTarget(const QString& parent, const QString& name) const {
    _requireConnection();
    requireSingleName(name);
    const QString folder = withSlash(drivePath(parent));
    _requireWritable(folder);
    const QString target = folder + name;
    if (hasHiddenSegment(target)) {
        throw WebDAVException(reservedMessage);
    }
    return target;
}

QCoro::Task<void> WebDAVService::uploadFile(QString parent, QString name, QByteArray bytes) {
    const QUrl url = _resolve(_writeTarget(parent, name));
    // A buffer over the caller's bytes: the body is sent from them, not from a copy.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    co_await put(url, _authHeaders(), &buffer);
}

QCoro::Task<void> WebDAVService::uploadFile(QString parent, QString name, QByteArray bytes,
                                            WebDAVVersion expected) {
    const QUrl url = _resolve(_writeTarget(parent, name));
    auto headers = _authHeaders();
    // Not every server honours If-Match (rclone's does not): compared here as well.
    const WebDAVVersion current =
        co_await readVersion(url, headers, QStringLiteral("Upload failed"));
    if (!current.sameAs(expected)) {
        throw WebDAVChangedException();
    }
    if (expected.hasStrongTag()) {
        headers.insert("If-Match", expected.etag.toUtf8());
    } else if (!expected.exists) {
        headers.insert("If-None-Match", "*");
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    co_await put(url, headers, &buffer);
}

QCoro::Task<WebDAVVersion> WebDAVService::fileVersion(QString path, const QObject* cancel) {
    _requireConnection();
    co_return co_await readVersion(_resolve(drivePath(path)), _authHeaders(),
                                   QStringLiteral("Download failed"), cancel);
}

QCoro::Task<void> WebDAVService::uploadLocalFile(QString parent, QString name, QString localPath) {
    const QUrl url = _resolve(_writeTarget(parent, name));
    FileBody file(localPath);
    if (!file.openFile()) {
        throw WebDAVException(QStringLiteral("Upload failed: ") + file.errorString());
    }
    co_await put(url, _authHeaders(), &file);
}

QCoro::Task<std::optional<QByteArray>>
WebDAVService::downloadFile(QString path, std::optional<qint64> limit, const QObject* cancel) {
    _requireConnection();
    const QUrl url = _resolve(drivePath(path));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!co_await download(url, _authHeaders(), &buffer, limit, cancel)) {
        co_return std::nullopt;
    }
    buffer.close();
    co_return bytes;
}

QCoro::Task<bool> WebDAVService::downloadToFile(QString path, QString localPath) {
    _requireConnection();
    const QUrl url = _resolve(drivePath(path));
    const auto headers = _authHeaders();
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly)) {
        throw WebDAVException(QStringLiteral("Download failed: ") + file.errorString());
    }
    if (!co_await download(url, headers, &file)) {
        file.cancelWriting();
        co_return false;
    }
    if (!file.commit()) {
        throw WebDAVException(QStringLiteral("Download failed: ") + file.errorString());
    }
    co_return true;
}

QCoro::Task<void> WebDAVService::deleteItem(QString path) {
    _requireConnection();
    path = drivePath(path);
    _requireWritable(path);
    if (hasHiddenSegment(path)) {
        throw WebDAVException(systemMessage);
    }
    const auto headers = _authHeaders();
    const QString prefix = QStringLiteral("Delete failed: ");
    const auto remove = [headers, prefix](QUrl url) -> QCoro::Task<int> {
        const Exchange exchange(send("DELETE", request(url, headers)));
        co_return co_await finish(exchange, prefix);
    };
    int status = co_await remove(_resolve(path));
    // A server may refuse a folder's address without its final "/" (RFC 4918 lets it).
    if ((status == 409 || status == 301) && !path.endsWith(QLatin1Char('/'))) {
        const QUrl folder = _resolve(path + QLatin1Char('/'));
        if (co_await isFolder(folder, headers, prefix)) {
            status = co_await remove(folder);
        }
    }
    if (status != 200 && status != 204 && status != 404) {
        throw WebDAVException(QStringLiteral("Delete failed (%1).").arg(status));
    }
}
