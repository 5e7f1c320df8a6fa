/*
 * Checks the fake backend from the client side. Each test routes a reply on a FakeBackend, sends a
 * real HTTP request through QNetworkAccessManager with the send helper, and then compares what the
 * client got with what the backend recorded. The send helper turns the asynchronous reply into a
 * plain Result by running a coroutine to completion with awaitTask, so each test reads top to
 * bottom without signals. Every test builds its own backend and manager, so routes, recordings and
 * connections are not shared between tests.
 */
#include "core/hosts.h"
#include "support/await_task.h"
#include "support/fake_backend.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

// The stand-in backend itself, driven by a plain network client, so that the tests built on it
// can trust what it records and how it misbehaves.
class TestFakeBackend : public QObject {
    Q_OBJECT

private slots:
    void recordsRequestAsSent();
    void routesByMethodPathAndQuery();
    void oneShotRepliesComeFirst();
    void handlerSeesRequest();
    void keepsConnectionAlive();
    void delaysReply();
    void slowBodyArrivesWhole();
    void neverAnswerStaysSilent();
    void dropMidBodyFailsTheRead();
    void closeWithoutReplyFailsTheRead();
    void invalidBytesSentUnchanged();
    void pointsHostsAtItselfAndRestores();

private:
    // Status stays 0 when no HTTP status line arrived, as in the hang and close cases. Error holds
    // the network error, so a failed read can be told apart from an HTTP error code.
    struct Result {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        QByteArray contentType;
    };
    static Result send(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
                       QByteArray body = {}, HeaderList headers = {}, int timeoutMs = 5000);
};

TestFakeBackend::Result TestFakeBackend::send(QNetworkAccessManager& network,
                                              const QByteArray& method, const QUrl& url,
                                              QByteArray body, HeaderList headers, int timeoutMs) {
    // The lambda captures by reference, and awaitTask runs the task to its end before send
    // returns, so the captured arguments outlive it.
    auto task = [&]() -> QCoro::Task<Result> {
        QNetworkRequest request(url);
        // The transfer timeout is what ends a reply that never comes: with 300 ms, the neverAnswer
        // test gets OperationCanceledError instead of waiting.
        request.setTransferTimeout(timeoutMs);
        // Headers are set in list order, which recordsRequestAsSent relies on when it checks that
        // the backend keeps the order they were sent in.
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
        }
        // sendCustomRequest takes any verb, so GET and POST go through the same path, with the
        // body passed as is.
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        co_await qCoro(reply).waitForFinished();
        Result result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.body = reply->readAll();
        result.contentType = reply->rawHeader("Content-Type");
        // The manager owns the reply, and deleteLater frees it once control returns to the event
        // loop, after its fields have been copied out.
        reply->deleteLater();
        co_return result;
    };
    return awaitTask(task());
}

void TestFakeBackend::recordsRequestAsSent() {
    FakeBackend backend;
    QNetworkAccessManager network;
    backend.on("POST", "/api/x", FakeReply::json(R"({"a":1})", 201));
    // The query holds an encoded space, an encoded ampersand and a repeated key, and the body
    // holds a plus sign and a UTF-8 percent sequence, so the raw and decoded forms can be compared
    // separately.
    const Result result = send(network, "POST", backend.url("/api/x?b=%20c&d=e%26f&d=2"),
                               "k=v+w&n=%C3%A9", {{"Zeta", "1"}, {"Alpha", "two words"}});
    QCOMPARE(result.status, 201);
    QCOMPARE(result.body, QByteArray(R"({"a":1})"));
    QCOMPARE(result.contentType, QByteArray("application/json"));

    QCOMPARE(backend.requests().size(), 1);
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/api/x"));
    QCOMPARE(request.rawQuery, QByteArray("b=%20c&d=e%26f&d=2"));
    // d=e%26f stays one pair with the value e&f, and both d pairs are kept in order; queryValue
    // gives the first one.
    QCOMPARE(request.query, TextPairs({{"b", " c"}, {"d", "e&f"}, {"d", "2"}}));
    QCOMPARE(request.queryValue("d"), std::optional<QString>("e&f"));
    QCOMPARE(request.queryValue("none"), std::nullopt);
    QCOMPARE(request.body, QByteArray("k=v+w&n=%C3%A9"));
    // form() reads the body as form encoding, where + becomes a space and %C3%A9 decodes as UTF-8
    // to é.
    QCOMPARE(request.form(), TextPairs({{"k", "v w"}, {"n", QString::fromUtf8("é")}}));
    // The lookup ignores case: the header was sent as Alpha.
    QCOMPARE(request.header("alpha"), QByteArray("two words"));
    QVERIFY(!request.hasHeader("Missing"));
    const QList<QByteArray> names = request.headerNames();
    QVERIFY(names.indexOf("Zeta") >= 0);
    QVERIFY(names.indexOf("Zeta") < names.indexOf("Alpha"));
}

void TestFakeBackend::routesByMethodPathAndQuery() {
    FakeBackend backend;
    QNetworkAccessManager network;
    backend.on("POST", "/api.php?_method=a", FakeReply::json("A"));
    backend.on("POST", "/api.php?_method=b", FakeReply::json("B"));
    backend.on("GET", "/api.php", FakeReply::json("G"));
    // Extra query items in the request do not stop a route whose own query items all appear in it.
    QCOMPARE(send(network, "POST", backend.url("/api.php?_plugin=w&_method=a&_output=json")).body,
             QByteArray("A"));
    QCOMPARE(send(network, "POST", backend.url("/api.php?_method=b")).body, QByteArray("B"));
    // The method must match, so the POST routes do not take this GET. The GET route has no query,
    // so it takes the GET whatever its query holds.
    QCOMPARE(send(network, "GET", backend.url("/api.php?_method=a")).body, QByteArray("G"));
    // No route has _method=c, so the backend answers 404.
    const Result unknown = send(network, "POST", backend.url("/api.php?_method=c"));
    QCOMPARE(unknown.status, 404);
    QCOMPARE(send(network, "GET", backend.url("/other")).status, 404);
    QCOMPARE(backend.requests("POST", "/api.php?_method=a").size(), 1);
    // Filtering by path alone counts all three POSTs, including the one answered with 404, so
    // unmatched requests are still recorded.
    QCOMPARE(backend.requests("POST", "/api.php").size(), 3);

    // A newer route for the same request takes over.
    backend.on("POST", "/api.php?_method=a", FakeReply::json("A2"));
    QCOMPARE(send(network, "POST", backend.url("/api.php?_method=a")).body, QByteArray("A2"));
}

void TestFakeBackend::oneShotRepliesComeFirst() {
    FakeBackend backend;
    QNetworkAccessManager network;
    backend.on("GET", "/p", FakeReply::json("lasting"));
    // One-shot replies are used in the order they were queued, each only once and ahead of the
    // lasting route, which then answers every later request.
    backend.once("GET", "/p", FakeReply::json("first", 500));
    backend.once("GET", "/p", FakeReply::json("second"));
    const Result first = send(network, "GET", backend.url("/p"));
    QCOMPARE(first.status, 500);
    QCOMPARE(first.body, QByteArray("first"));
    QCOMPARE(send(network, "GET", backend.url("/p")).body, QByteArray("second"));
    QCOMPARE(send(network, "GET", backend.url("/p")).body, QByteArray("lasting"));
    QCOMPARE(send(network, "GET", backend.url("/p")).body, QByteArray("lasting"));
}

void TestFakeBackend::handlerSeesRequest() {
    FakeBackend backend;
    QNetworkAccessManager network;
    // A handler builds the reply from the recorded request, here echoing a header and the body.
    backend.on("POST", "/echo", [](const RecordedRequest& request) {
        return FakeReply::withType("text/plain", request.header("X-Who") + ":" + request.body);
    });
    const Result result = send(network, "POST", backend.url("/echo"), "hello", {{"X-Who", "me"}});
    QCOMPARE(result.body, QByteArray("me:hello"));
    QCOMPARE(result.contentType, QByteArray("text/plain"));
}

void TestFakeBackend::keepsConnectionAlive() {
    FakeBackend backend;
    QNetworkAccessManager network;
    backend.on("GET", "/k", FakeReply::json("{}"));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(send(network, "GET", backend.url("/k")).status, 200);
    }
    // All three requests go through the same manager, which reuses its open connection, so the
    // backend sees only one connection.
    QCOMPARE(backend.connectionCount(), 1);
}

void TestFakeBackend::delaysReply() {
    FakeBackend backend;
    QNetworkAccessManager network;
    backend.on("GET", "/slow", FakeReply::json("late").after(300ms));
    QElapsedTimer clock;
    clock.start();
    const Result result = send(network, "GET", backend.url("/slow"));
    // The 10 ms of slack allows for timer granularity around the 300 ms delay.
    QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(result.body, QByteArray("late"));
}

void TestFakeBackend::slowBodyArrivesWhole() {
    FakeBackend backend;
    QNetworkAccessManager network;
    FakeReply reply = FakeReply::json(R"({"result":"ok","feedback":"done"})");
    // bodyDelay delays the body; the test checks that the read still takes about 300 ms and yields
    // every byte of it.
    reply.bodyDelay = 300ms;
    backend.on("GET", "/b", reply);
    QElapsedTimer clock;
    clock.start();
    const Result result = send(network, "GET", backend.url("/b"));
    QVERIFY(clock.elapsed() >= 290);
    QCOMPARE(result.body, reply.body);
}

void TestFakeBackend::neverAnswerStaysSilent() {
    FakeBackend backend;
    QNetworkAccessManager network;
    backend.on("GET", "/hang", FakeReply::neverAnswer());
    const Result result = send(network, "GET", backend.url("/hang"), {}, {}, 300);
    QCOMPARE(result.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(result.status, 0);
    QCOMPARE(backend.requests().size(), 1);
}

void TestFakeBackend::dropMidBodyFailsTheRead() {
    FakeBackend backend;
    QNetworkAccessManager network;
    // 4000 bytes of body are announced, but the connection is cut partway through, which the
    // client reports as the remote host closing.
    backend.on("GET", "/drop", FakeReply::dropMidBody(QByteArray(4000, 'x')));
    const Result result = send(network, "GET", backend.url("/drop"));
    QCOMPARE(result.error, QNetworkReply::RemoteHostClosedError);
}

void TestFakeBackend::closeWithoutReplyFailsTheRead() {
    FakeBackend backend;
    QNetworkAccessManager network;
    backend.on("GET", "/close", FakeReply::closeWithoutReply());
    const Result result = send(network, "GET", backend.url("/close"));
    // Only some error is required, since the exact code for a connection closed before any reply
    // is left to the network stack.
    QVERIFY(result.error != QNetworkReply::NoError);
    QCOMPARE(result.status, 0);
}

void TestFakeBackend::invalidBytesSentUnchanged() {
    FakeBackend backend;
    QNetworkAccessManager network;
    // The body holds bytes that are not valid UTF-8. The comparison shows the backend sends them
    // as given, despite the charset in the content type.
    const QByteArray bytes("{\"a\":\"\xff\xfe\xc3\"}");
    backend.on("GET", "/bad", FakeReply::withType("application/json; charset=utf-8", bytes));
    QCOMPARE(send(network, "GET", backend.url("/bad")).body, bytes);
}

void TestFakeBackend::pointsHostsAtItselfAndRestores() {
    // A preset API base and an unset profile base are the two states useAsHosts must put back when
    // the backend is destroyed.
    qputenv("QUELTA_API_BASE", "http://127.0.0.1:1");
    qunsetenv("QUELTA_PROFILE_BASE");
    {
        FakeBackend backend;
        backend.useAsHosts();
        QCOMPARE(Hosts::apiUrl("/api.php"), backend.url("/api.php"));
        QCOMPARE(Hosts::profileUrl("/api/profile/info/json/"),
                 backend.url("/api/profile/info/json/"));
    }
    // After the scope ends, the original value is back, and the unset variable is unset again
    // rather than left empty.
    QCOMPARE(qgetenv("QUELTA_API_BASE"), QByteArray("http://127.0.0.1:1"));
    QVERIFY(!qEnvironmentVariableIsSet("QUELTA_PROFILE_BASE"));
    qunsetenv("QUELTA_API_BASE");
    // With no override left, profile URLs fall back to the built-in host name.
    QCOMPARE(Hosts::profileUrl("/x").host(), Hosts::profileHostName());
}

QTEST_GUILESS_MAIN(TestFakeBackend)
#include "tst_fake_backend.moc"
