#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;
using TextPairs = QList<std::pair<QString, QString>>;

// One request as the stand-in backend received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // as on the request line: path and query, still percent-encoded
    QString path;      // percent-decoded, without the query
    QByteArray rawQuery;
    TextPairs query;    // the query's items in order, percent-decoded
    HeaderList headers; // in the order received, names as sent
    QByteArray body;

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Every header name, in the order received.
    QList<QByteArray> headerNames() const;
    // The first query item of that name, or none.
    std::optional<QString> queryValue(const QString& name) const;
    // The body read as an application/x-www-form-urlencoded form ("+" as a blank).
    TextPairs form() const;
};

// What the stand-in answers, and how it misbehaves when asked to.
struct FakeReply {
    enum class Mode {
        Normal,
        NeverAnswer,       // reads the request, then keeps the connection open and silent
        CloseWithoutReply, // closes the connection as soon as the request is read
        DropMidBody,       // announces the whole body, sends its first half and closes
    };

    int status = 200;
    HeaderList headers; // sent in this order; Content-Length is added unless given here
    QByteArray body;
    std::chrono::milliseconds delay{0};     // before the status line
    std::chrono::milliseconds bodyDelay{0}; // between the first half of the body and the rest
    Mode mode = Mode::Normal;

    static FakeReply json(QByteArray body, int status = 200);
    static FakeReply withType(QByteArray contentType, QByteArray body, int status = 200);
    static FakeReply neverAnswer();
    static FakeReply closeWithoutReply();
    static FakeReply dropMidBody(QByteArray body);
    FakeReply& after(std::chrono::milliseconds wait) {
        delay = wait;
        return *this;
    }
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

// The stand-in for the platform's backend: an HTTP/1.1 server on 127.0.0.1 on a free port,
// scripted per test by method and path, recording every request it receives.
//
// A route's path may carry a query ("/api.php?_method=mypages"): it then matches requests whose
// query holds each of those items with the same value, whatever else it holds. The most
// recently added matching route wins; one-shot replies (`once`) are used up before the lasting
// ones. Requests that no route matches get 404 with an empty JSON object.
class FakeBackend : public QObject {
    Q_OBJECT

public:
    // Listens on `address`, 127.0.0.1 unless given.
    explicit FakeBackend(QObject* parent = nullptr,
                         const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    ~FakeBackend() override;

    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    QUrl url(const QString& pathAndQuery) const;

    void on(const QByteArray& method, const QString& route, FakeReply reply);
    void on(const QByteArray& method, const QString& route, FakeHandler handler);
    void once(const QByteArray& method, const QString& route, FakeReply reply);
    void setFallback(FakeHandler handler);
    void clearRoutes();

    QList<RecordedRequest> requests() const { return _requests; }
    // The requests to that method and route (matched as routes are), in order received.
    QList<RecordedRequest> requests(const QByteArray& method, const QString& route) const;
    RecordedRequest lastRequest() const;
    void clearRequests() { _requests.clear(); }
    // Runs the event loop until `count` requests in all have arrived or the time is up.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout);
    // Connections accepted so far (a reused connection counts once).
    int connectionCount() const { return _connections; }

    // Point the API host, the profile host or both at this server (QUELTA_API_BASE,
    // QUELTA_PROFILE_BASE) until this object is destroyed, which restores the earlier values.
    void useAsApiHost();
    void useAsProfileHost();
    void useAsHosts();

signals:
    void requestReceived();

private:
    struct Route {
        QByteArray method;
        QString path;
        TextPairs query;
        FakeHandler handler;
        bool oneShot = false;
    };
    class Connection;
    friend class Connection;

    static Route makeRoute(const QByteArray& method, const QString& route, FakeHandler handler);
    static bool matches(const Route& route, const RecordedRequest& request);
    FakeReply answer(const RecordedRequest& request);
    void overrideEnv(const char* name);

    QTcpServer _server;
    QList<Route> _routes;
    FakeHandler _fallback;
    QList<RecordedRequest> _requests;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> _savedEnv;
    int _connections = 0;
};
