/*
 * Sends every backend request through exchange. The caller's headers are merged with the defaults
 * and the session's UID and LKEY. Each header is checked for injected line breaks. Cookies and
 * redirects are left out, and a deadline aborts the whole exchange. The reply's body is copied in
 * bounded pieces and its length is checked against Content-Length. A transport failure becomes a
 * NetworkError with the query left out of its text. A reply that carries a status is returned
 * whatever that status is. Form posts then pass through the "ko" rule, parsed off the event loop.
 * ApiResponse::text picks the decoder from Content-Type.
 */
#include "core/base_api_service.h"

#include "core/api_exception.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "core/session_manager.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {
using TextPairs = QList<std::pair<QString, QString>>;

// Passed through registry.scaled before the clock starts it; the timeout message still names 30
// seconds.
constexpr auto exchangeBound = 30s;
// The most of a reply's body copied in one turn of the event loop.
constexpr qint64 pieceBound = 1LL << 20;

// Strips one pair of surrounding quotes, so "\"utf-8\"" becomes "utf-8"; a lone quote character is
// left as it is.
QByteArray unquote(QByteArray value) {
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

AppError invalidText(const QByteArray& charset) {
    return AppError(
        QStringLiteral("The reply is not valid %1 text").arg(QString::fromLatin1(charset)));
}

// hasError is checked after the whole body is decoded, so any malformed sequence anywhere rejects
// the reply.
QString strictDecode(QStringDecoder decoder, const QByteArray& body, const QByteArray& charset) {
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw invalidText(charset);
    }
    return text;
}

// Matching is on the lowercased name; Latin-1 never fails because every byte maps to a character.
QString decodeAs(const QByteArray& charset, const QByteArray& body) {
    const QByteArray name = charset.toLower();
    if (name == "utf-8" || name == "utf8") {
        return strictDecode(QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless),
                            body, "UTF-8");
    }
    if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "l1") {
        return QString::fromLatin1(body);
    }
    if (name == "us-ascii" || name == "ascii") {
        for (const char byte : body) {
            if (static_cast<unsigned char>(byte) > 0x7f) {
                throw invalidText("US-ASCII");
            }
        }
        return QString::fromLatin1(body);
    }
    // Other names are looked up by QStringDecoder; its error names the charset as the reply
    // spelled it.
    QStringDecoder named(name.constData(), QStringDecoder::Flag::Stateless);
    if (named.isValid()) {
        return strictDecode(std::move(named), body, charset);
    }
    // A charset nobody knows reads like one not named at all.
    return QString::fromLatin1(body);
}

// A header name is a token; neither names nor values may carry line breaks or NULs, which
// would let a value (a login key, a password) add headers of its own.
void checkHeader(const QByteArray& name, const QByteArray& value) {
    // An empty name fails. Name bytes must be visible ASCII other than ':', so "X A" is rejected.
    // Values are only checked for CR, LF and NUL.
    bool valid = !name.isEmpty();
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        valid = valid && u > 0x20 && u < 0x7f && c != ':';
    }
    for (const char c : value) {
        valid = valid && c != '\r' && c != '\n' && c != '\0';
    }
    if (!valid) {
        throw AppError(QStringLiteral("Invalid request header"));
    }
}

// The first case-insensitive match keeps its own spelling and place and only takes the new value;
// putting "content-type" changes the value of "Content-Type".
void put(TextPairs& headers, const QString& name, const QString& value) {
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

// Keys are read afresh per request; an absent one adds nothing, and a present one replaces any
// same-named header the caller gave.
QCoro::Task<void> addSessionHeaders(TextPairs& headers) {
    const SessionKeys session = co_await SessionManager::getRequestKeys();
    if (session.userId) {
        put(headers, QStringLiteral("UID"), QString::number(*session.userId));
    }
    if (session.loginKey) {
        put(headers, QStringLiteral("LKEY"), *session.loginKey);
    }
}

// The client's error text with the request address written without its query.
QString withoutQuery(QString text, const QUrl& uri) {
    if (!uri.hasQuery()) {
        return text;
    }
    const QString bare = uri.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    // The full address is replaced in each of its three renderings, because the error text may use
    // any of them.
    for (const QString& form :
         {uri.toString(QUrl::FullyEncoded), uri.toString(), uri.toDisplayString()}) {
        text.replace(form, bare);
    }
    // Query text still left over is then deleted, e.g. a bare "k=v"; empty renderings are skipped.
    for (const QString& query : {uri.query(QUrl::FullyEncoded), uri.query(QUrl::PrettyDecoded),
                                 uri.query(QUrl::FullyDecoded)}) {
        if (!query.isEmpty()) {
            text.replace(query, QString());
        }
    }
    return text;
}

// Errors the client derives from the status line: the exchange itself completed.
bool isStatusError(QNetworkReply::NetworkError error) {
    // These are the content (201–299) and server (401–499) error ranges plus
    // ProtocolInvalidOperationError. When a status line arrived they do not throw, and the caller
    // reads the status code.
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

// deleteLater defers deletion of the reply and deadline to the event loop instead of deleting them
// where the coroutine frame ends.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// A finished reply's body, copied a piece per turn of the event loop: read whole, a body of
// megabytes would be copied in one step that holds the window still.
QCoro::Task<QByteArray> bodyOf(QNetworkReply* reply) {
    QByteArray body;
    // The reserve covers what is buffered now; the loop still reads until nothing is available.
    body.reserve(static_cast<qsizetype>(reply->bytesAvailable()));
    for (;;) {
        const qint64 count = std::min(reply->bytesAvailable(), pieceBound);
        if (count <= 0) {
            break;
        }
        const qsizetype at = body.size();
        body.resize(at + static_cast<qsizetype>(count));
        const qint64 read = reply->read(body.data() + at, count);
        // The array is shrunk back to the bytes actually read; a read of -1 counts as 0 and ends
        // the loop.
        body.resize(at + static_cast<qsizetype>(std::max<qint64>(read, 0)));
        if (read <= 0) {
            break;
        }
        if (reply->bytesAvailable() > 0) {
            // The yield happens only when more remains: a 2.5 MiB body is read as 1, 1 and 0.5 MiB
            // with two yields.
            co_await QCoro::sleepFor(0ms);
        }
    }
    co_return body;
}

QCoro::Task<ApiResponse> exchange(QUrl uri, TextPairs headers, std::optional<QByteArray> body) {
    QNetworkRequest request(uri);
    // No state between requests: cookies are neither sent from nor kept in the client's jar.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect would carry LKEY, UID, sign-in headers and the form to wherever it points: a
    // 3xx goes back to the caller like any other status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers) {
        const QByteArray rawName = name.toUtf8();
        const QByteArray rawValue = value.toUtf8();
        checkHeader(rawName, rawValue);
        request.setRawHeader(rawName, rawValue);
    }
    Registry& registry = Registry::instance();
    QNetworkAccessManager& network = registry.network();
    // A present body, even an empty one, makes this a POST; otherwise it is a GET.
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(body ? network.post(request, *body)
                                                            : network.get(request));
    std::unique_ptr<Deadline, LaterDeleter> bound(
        registry.clock().start(registry.scaled(exchangeBound)).release());
    bool timedOut = false;
    // Abort finishes the reply so the await below resumes; timedOut tells this abort apart from
    // other errors.
    QObject::connect(bound.get(), &Deadline::expired, reply.get(), [&timedOut, raw = reply.get()] {
        timedOut = true;
        raw->abort();
    });
    co_await qCoro(reply.get()).waitForFinished();
    // Stopping makes a later expire() a no-op, so a reply that finished just in time is not
    // reported as timed out.
    bound->stop();
    if (timedOut) {
        throw TimeoutError(QStringLiteral("The request timed out after 30 seconds"));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Only transport failures throw here; a status error with a status present goes back as a
    // response.
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error))) {
        throw NetworkError(withoutQuery(reply->errorString(), uri));
    }
    ApiResponse response;
    // 0 when no status arrived.
    response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = co_await bodyOf(reply.get());
    // The client can report a body cut short by a closing connection as complete.
    bool known = false;
    // A compressed reply is skipped, because its decoded body size need not equal Content-Length.
    // With Content-Length 1000 and 640 bytes read, this throws.
    const qint64 announced = response.header("Content-Length").trimmed().toLongLong(&known);
    if (known && response.header("Content-Encoding").isEmpty() &&
        announced != response.body.size()) {
        throw NetworkError(QStringLiteral("The connection closed before the whole reply arrived"));
    }
    co_return response;
}

// A status-200 form reply whose JSON `result` is exactly "ko" becomes an ApiException; any
// other reply, and any failure to read it, passes. The reply is read off the event loop: one
// of megabytes would hold the window still.
QCoro::Task<void> applyKoRule(ApiResponse response) {
    if (response.statusCode != 200) {
        co_return;
    }
    // The response is captured by copy so the parse can run on another thread. Parse failures, and
    // text() failures on a bad charset, become nullopt so that the reply passes.
    const std::function<std::optional<QCborValue>()> read =
        [response]() -> std::optional<QCborValue> {
        try {
            return Json::parse(response.text());
        } catch (const AppError&) {
            return std::nullopt;
        }
    };
    const std::optional<QCborValue> json = co_await offThread(read);
    if (json) {
        BaseApiService::raiseIfKo(*json);
    }
}
} // namespace

QString ApiResponse::text() const {
    // With no Content-Type the null header splits into one empty part, so the body is read as
    // Latin-1.
    const QList<QByteArray> parts = header("Content-Type").split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype eq = parameter.indexOf('=');
        // The first charset parameter wins, with any case and quotes: "text/html;
        // Charset=\"UTF-8\"" decodes as UTF-8. The media type matters only when no charset is
        // given.
        if (eq > 0 && parameter.left(eq).trimmed().toLower() == "charset") {
            return decodeAs(unquote(parameter.mid(eq + 1).trimmed()), body);
        }
    }
    if (mime == "application/json") {
        return decodeAs("utf-8", body);
    }
    return QString::fromLatin1(body);
}

QByteArray ApiResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (name.compare(key, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QList<std::pair<QString, QString>> BaseApiService::getDefaultHeaders(const QUrl& uri) {
    QString host = uri.host(QUrl::FullyEncoded);
    if (host.contains(u':')) {
        host = u'[' + host + u']';
    }
    // The form Content-Type is set even for GET requests; postRequest's caller headers can replace
    // it.
    return {
        {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")},
        {QStringLiteral("Referer"), uri.scheme() + QStringLiteral("://") + host + u'/'},
        {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
    };
}

void BaseApiService::raiseIfKo(const QCborValue& json) {
    if (!json.isMap()) {
        return;
    }
    const QCborValue result = Json::field(json, QStringLiteral("result"));
    // The match is exact and case-sensitive: "KO" or a non-string result passes.
    if (!result.isString() || result.toString() != QLatin1String("ko")) {
        return;
    }
    const QCborValue feedback = Json::field(json, QStringLiteral("feedback"));
    if (feedback.isUndefined() || feedback.isNull()) {
        throw ApiException(QStringLiteral("An error occurred"));
    }
    throw ApiException(Json::plainText(feedback));
}

QByteArray BaseApiService::formEncode(const QString& text) {
    // Space is kept out of percent-encoding and then turned into '+', while '+' itself is escaped,
    // so "a b+c" becomes "a+b%2Bc".
    return text.toUtf8().toPercentEncoding(" ").replace(' ', '+');
}

// GET replies skip the "ko" rule.
QCoro::Task<ApiResponse> BaseApiService::getRequest(QUrl uri) {
    TextPairs headers = getDefaultHeaders(uri);
    co_await addSessionHeaders(headers);
    co_return co_await exchange(uri, std::move(headers), std::nullopt);
}

QCoro::Task<ApiResponse> BaseApiService::postRequest(QUrl uri, TextPairs form, TextPairs headers) {
    // Caller headers override the defaults and session headers override both. Form fields keep
    // their order and are joined with '&'.
    TextPairs all = getDefaultHeaders(uri);
    for (const auto& [name, value] : headers) {
        put(all, name, value);
    }
    co_await addSessionHeaders(all);
    QByteArrayList fields;
    for (const auto& [name, value] : form) {
        fields.append(formEncode(name) + '=' + formEncode(value));
    }
    const ApiResponse response = co_await exchange(uri, std::move(all), fields.join('&'));
    co_await applyKoRule(response);
    co_return response;
}
