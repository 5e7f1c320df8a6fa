/*
 * Drives the GET and POST calls of BaseApiService over real HTTP against a local FakeBackend, then
 * checks what the backend recorded and what the caller got back. Each test builds a TestEnv that
 * holds the settings, the secure store and the console, registers replies on the backend by method
 * and path, and inspects either the RecordedRequest or the ApiResponse or exception. Most tests
 * block on each call through awaitTask. The timing tests instead install a ManualClock, leave the
 * request running through track, and move the clock by hand while QTRY waits let the event loop
 * deliver data. Together the tests fix the header set, form encoding, the "ko" rule, status and
 * redirect handling, body decoding, the time bound, network errors and concurrency.
 */
#include "core/api_exception.h"
#include "core/base_api_service.h"
#include "core/registry.h"
#include "core/session_manager.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

// The request envelope over real HTTP against the stand-in backend.
class TestBaseApiService : public QObject {
    Q_OBJECT

private slots:
    void defaultHeaders_data();
    void defaultHeaders();
    void signedOutRequestCarriesDefaultsOnly_data();
    void signedOutRequestCarriesDefaultsOnly();
    void sessionHeaders_data();
    void sessionHeaders();
    void sessionReadAfreshPerRequest();
    void wrongTypedSessionEntryNeverBlocksRequests_data();
    void wrongTypedSessionEntryNeverBlocksRequests();
    void getSendsContentTypeAndNoBody();
    void callerHeaders_data();
    void callerHeaders();
    void headerWithLineBreakIsRefused_data();
    void headerWithLineBreakIsRefused();
    void formEncoding_data();
    void formEncoding();
    void koRule_data();
    void koRule();
    void getNeverAppliesKoRule();
    void anyStatusIsGivenBack_data();
    void anyStatusIsGivenBack();
    void redirectIsGivenBackNotFollowed_data();
    void redirectIsGivenBackNotFollowed();
    void responseHeadersKeptInOrder();
    void compressedReplyReadWhole();
    void largeBodyArrivesWhole_data();
    void largeBodyArrivesWhole();
    void text_data();
    void text();
    void textOverHttp();
    void timeBound_data();
    void timeBound();
    void clientStillWorksAfterTimeout();
    void networkFailures_data();
    void networkFailures();
    void concurrentRequestsEachGetTheirReply();
};

namespace {
// Every request is expected to carry this Content-Type, GET included, unless the caller replaces
// it.
const QByteArray formType = "application/x-www-form-urlencoded";

// Runs a GET to completion through awaitTask, so any exception thrown by the client reaches the
// test directly.
ApiResponse get(const QUrl& url) {
    return awaitTask(BaseApiService::getRequest(url));
}

// Runs a POST to completion; the form and the extra headers default to empty, which the backend
// must see as an empty body and the default header set.
ApiResponse post(const QUrl& url, TextPairs form = {}, TextPairs headers = {}) {
    return awaitTask(BaseApiService::postRequest(url, std::move(form), std::move(headers)));
}

// A request left running, with what it ended in and when on the test's clock.
struct Outcome {
    // Set last in track, so a test that polls it finds response or error and the time already
    // filled in.
    bool done = false;
    // Holds a value only when the request returned normally; error is set otherwise.
    std::optional<ApiResponse> response;
    std::exception_ptr error;
    // The ManualClock reading when the request finished, compared in milliseconds against the
    // expected bound or delay.
    std::chrono::milliseconds at{};
};

// Wraps a running request so the test can keep moving the clock while it is pending, instead of
// blocking in awaitTask.
QCoro::Task<void> track(QCoro::Task<ApiResponse> request, Outcome& outcome,
                        const ManualClock& clock) {
    // Catches every exception so that a timeout or a network error ends up in the Outcome and does
    // not escape from the coroutine.
    try {
        outcome.response = co_await std::move(request);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // The time is recorded before done is set, so any check that sees done can also rely on at.
    outcome.at = clock.now();
    outcome.done = true;
}

// How the request ended: "status N", "timed out" or another error's text.
QString ending(const Outcome& outcome) {
    // A returned response is reported by its status alone, whatever its body, for example "status
    // 200".
    if (outcome.response) {
        return QStringLiteral("status %1").arg(outcome.response->statusCode);
    }
    // TimeoutError is matched before AppError, so a timeout always reads as the fixed text "timed
    // out" and never as its own message.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const TimeoutError&) {
        return QStringLiteral("timed out");
    } catch (const AppError& error) {
        return error.message();
    }
}

// What the client has received of the body of its one running request.
qint64 receivedBytes() {
    // Looks up every live reply under the network manager held by the Registry.
    const QList<QNetworkReply*> replies =
        Registry::instance().network().findChildren<QNetworkReply*>();
    // Gives -1 unless exactly one reply exists, so a check that waits for half the body cannot be
    // met by a different request's reply.
    return replies.size() == 1 ? replies.first()->bytesAvailable() : -1;
}

// An empty optional leaves that entry unset, which is how the tests stay signed out. A present
// value is stored even when it is zero or empty.
void signIn(TestEnv& env, std::optional<qint64> userId, std::optional<QString> loginKey) {
    if (userId) {
        env.settings().setInt("user_id", *userId);
    }
    if (loginKey) {
        // The login key goes into the secure store, while the user id goes into plain settings.
        env.secure().values.insert("login_key", *loginKey);
    }
}
} // namespace

void TestBaseApiService::defaultHeaders_data() {
    QTest::addColumn<QUrl>("uri");
    QTest::addColumn<QString>("referer");
    QTest::newRow("https path and query")
        << QUrl("https://api.quelta.example/api.php?_lkey=s") << "https://api.quelta.example/";
    QTest::newRow("explicit port dropped")
        << QUrl("http://127.0.0.1:8443/a/b/") << "http://127.0.0.1/";
    QTest::newRow("user info dropped")
        << QUrl("https://u:p@host.example/x") << "https://host.example/";
    // The brackets stay around an IPv6 host, since without them the host could not be read back as
    // part of a URL.
    QTest::newRow("ipv6 host keeps brackets") << QUrl("http://[::1]:81/x") << "http://[::1]/";
}

void TestBaseApiService::defaultHeaders() {
    QFETCH(QUrl, uri);
    QFETCH(QString, referer);
    // getDefaultHeaders is a pure function of the URL, so the full list is compared here in order
    // without any network traffic.
    const TextPairs headers = BaseApiService::getDefaultHeaders(uri);
    QCOMPARE(headers, TextPairs({{"X-Requested-With", "XMLHttpRequest"},
                                 {"Referer", referer},
                                 {"Content-Type", QString::fromLatin1(formType)}}));
}

void TestBaseApiService::signedOutRequestCarriesDefaultsOnly_data() {
    QTest::addColumn<bool>("isPost");
    QTest::newRow("get") << false;
    QTest::newRow("post") << true;
}

// With no session stored, both methods must send exactly the three default headers and no UID or
// LKEY header.
void TestBaseApiService::signedOutRequestCarriesDefaultsOnly() {
    QFETCH(bool, isPost);
    TestEnv env;
    FakeBackend backend;
    backend.on(isPost ? "POST" : "GET", "/r", FakeReply::json(R"({"result":"ok"})"));
    const ApiResponse response = isPost ? post(backend.url("/r?q=1")) : get(backend.url("/r?q=1"));
    QCOMPARE(response.statusCode, 200);
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
    QCOMPARE(request.header("Referer"), QByteArray("http://127.0.0.1/"));
    QCOMPARE(request.header("Content-Type"), formType);
    QVERIFY(!request.hasHeader("UID"));
    QVERIFY(!request.hasHeader("LKEY"));
    const QList<QByteArray> names = request.headerNames();
    // The headers must go out in the same order that getDefaultHeaders lists them.
    QVERIFY(names.indexOf("X-Requested-With") < names.indexOf("Referer"));
    QVERIFY(names.indexOf("Referer") < names.indexOf("Content-Type"));
    // An empty console means the request logged nothing at all.
    QVERIFY(env.console.isEmpty());
}

void TestBaseApiService::sessionHeaders_data() {
    QTest::addColumn<std::optional<qint64>>("userId");
    QTest::addColumn<std::optional<QString>>("loginKey");
    QTest::newRow("both") << std::optional<qint64>(42) << std::optional<QString>("lk-1");
    QTest::newRow("user id only") << std::optional<qint64>(42) << std::optional<QString>();
    QTest::newRow("login key only") << std::optional<qint64>() << std::optional<QString>("lk-1");
    // Whether a header is sent depends on whether the entry exists, not on its value, so 0 and ""
    // still produce UID and LKEY.
    QTest::newRow("zero id and empty key still sent")
        << std::optional<qint64>(0) << std::optional<QString>("");
    QTest::newRow("negative id") << std::optional<qint64>(-7) << std::optional<QString>();
}

// Each session row is checked for both methods; UID carries the id as a decimal number and LKEY
// the key in UTF-8.
void TestBaseApiService::sessionHeaders() {
    QFETCH(std::optional<qint64>, userId);
    QFETCH(std::optional<QString>, loginKey);
    TestEnv env;
    signIn(env, userId, loginKey);
    FakeBackend backend;
    for (const bool isPost : {false, true}) {
        isPost ? post(backend.url("/s")) : get(backend.url("/s"));
        const RecordedRequest request = backend.lastRequest();
        // A header is present exactly when the matching setting is present, so a half-stored
        // session sends only that half.
        QCOMPARE(request.hasHeader("UID"), userId.has_value());
        QCOMPARE(request.hasHeader("LKEY"), loginKey.has_value());
        if (userId) {
            QCOMPARE(request.header("UID"), QByteArray::number(*userId));
        }
        if (loginKey) {
            QCOMPARE(request.header("LKEY"), loginKey->toUtf8());
        }
    }
    QVERIFY(env.console.isEmpty());
}

// The session is read again for every request rather than cached. The first GET has no UID, after
// saveSession(5, "first") the LKEY is "first", after saveSession(6, "second") it becomes 6 and
// "second", and clearSession removes both.
void TestBaseApiService::sessionReadAfreshPerRequest() {
    TestEnv env;
    FakeBackend backend;
    get(backend.url("/a"));
    QVERIFY(!backend.lastRequest().hasHeader("UID"));
    awaitTask(SessionManager::saveSession(5, "first"));
    get(backend.url("/a"));
    QCOMPARE(backend.lastRequest().header("LKEY"), QByteArray("first"));
    awaitTask(SessionManager::saveSession(6, "second"));
    post(backend.url("/a"));
    QCOMPARE(backend.lastRequest().header("UID"), QByteArray("6"));
    QCOMPARE(backend.lastRequest().header("LKEY"), QByteArray("second"));
    awaitTask(SessionManager::clearSession());
    post(backend.url("/a"));
    QVERIFY(!backend.lastRequest().hasHeader("UID"));
    QVERIFY(!backend.lastRequest().hasHeader("LKEY"));
}

// Each row replaces one session or profile setting with a value of the wrong type; the request
// must still be sent either way.
void TestBaseApiService::wrongTypedSessionEntryNeverBlocksRequests_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("user id as text") << "user_id";
    QTest::newRow("e-mail as text list") << "email";
    QTest::newRow("photo as text list") << "photo";
    QTest::newRow("selected site id as text list") << "selected_page_id";
    QTest::newRow("access token left as a text list") << "access_token";
}

// A UID header is only sent for a user_id stored as an integer. Stored as the text "7" it is left
// out, but LKEY is still sent and the status is still 200.
void TestBaseApiService::wrongTypedSessionEntryNeverBlocksRequests() {
    QFETCH(QString, key);
    TestEnv env;
    signIn(env, 7, QString("lk-7"));
    if (key == "user_id") {
        // Written after signIn, so it overwrites the integer 7 that signIn stored under the same
        // key.
        env.settings().setString(key, "7");
    } else {
        env.settings().setStringList(key, {"x"});
    }
    FakeBackend backend;
    backend.on("GET", "/w", FakeReply::json("{}"));
    backend.on("POST", "/w", FakeReply::json("{}"));
    for (const bool isPost : {false, true}) {
        const ApiResponse response = isPost ? post(backend.url("/w")) : get(backend.url("/w"));
        QCOMPARE(response.statusCode, 200);
        const RecordedRequest request = backend.lastRequest();
        QCOMPARE(request.header("LKEY"), QByteArray("lk-7"));
        // Any other key with a bad value leaves UID untouched, so only the user_id row loses that
        // header.
        QCOMPARE(request.hasHeader("UID"), key != "user_id");
    }
}

// A GET still carries the form Content-Type but no body; a Content-Length is allowed only if it is
// absent or "0".
void TestBaseApiService::getSendsContentTypeAndNoBody() {
    TestEnv env;
    FakeBackend backend;
    get(backend.url("/g"));
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("Content-Type"), formType);
    QVERIFY(request.body.isEmpty());
    QVERIFY(request.header("Content-Length").isEmpty() || request.header("Content-Length") == "0");
}

// Rules for merging caller headers: a caller header replaces a default header whose name matches
// without regard to case, and later caller values win over earlier ones. Session UID and LKEY
// replace the caller's own, and the caller's UID survives only when no session exists.
void TestBaseApiService::callerHeaders_data() {
    QTest::addColumn<std::optional<qint64>>("userId");
    QTest::addColumn<TextPairs>("callerHeaders");
    QTest::addColumn<HeaderList>("expected");
    QTest::newRow("extra headers added")
        << std::optional<qint64>() << TextPairs{{"USERNAME", "ann"}, {"PASSWORD", "p w"}}
        << HeaderList{{"USERNAME", "ann"}, {"PASSWORD", "p w"}, {"Content-Type", formType}};
    QTest::newRow("default replaced")
        << std::optional<qint64>() << TextPairs{{"Referer", "https://elsewhere.example/"}}
        << HeaderList{{"Referer", "https://elsewhere.example/"},
                      {"X-Requested-With", "XMLHttpRequest"}};
    // The lowercase "content-type" replaces the default, so only the caller's "text/plain" reaches
    // the backend.
    QTest::newRow("default replaced whatever the case")
        << std::optional<qint64>() << TextPairs{{"content-type", "text/plain"}}
        << HeaderList{{"Content-Type", "text/plain"}};
    QTest::newRow("later caller value wins")
        << std::optional<qint64>() << TextPairs{{"X-A", "1"}, {"X-A", "2"}}
        << HeaderList{{"X-A", "2"}};
    QTest::newRow("caller UID kept when signed out")
        << std::optional<qint64>() << TextPairs{{"UID", "999"}} << HeaderList{{"UID", "999"}};
    // The caller's "lkey" also loses, even in lowercase, to the session key "session-key".
    QTest::newRow("session UID wins over caller's")
        << std::optional<qint64>(12) << TextPairs{{"UID", "999"}, {"lkey", "mine"}}
        << HeaderList{{"UID", "12"}, {"LKEY", "session-key"}};
    // The expected value is the UTF-8 bytes of the caller's text, written out as escapes.
    QTest::newRow("non-ASCII value sent as UTF-8")
        << std::optional<qint64>() << TextPairs{{"PASSWORD", QString::fromUtf8("pässwörd")}}
        << HeaderList{{"PASSWORD", "p\xc3\xa4ssw\xc3\xb6rd"}};
}

// In a signed-in row signIn stores the fixed key "session-key", which the expected headers refer
// to.
void TestBaseApiService::callerHeaders() {
    QFETCH(std::optional<qint64>, userId);
    QFETCH(TextPairs, callerHeaders);
    QFETCH(HeaderList, expected);
    TestEnv env;
    if (userId) {
        signIn(env, userId, QString("session-key"));
    }
    FakeBackend backend;
    post(backend.url("/h"), {}, callerHeaders);
    const RecordedRequest request = backend.lastRequest();
    for (const auto& [name, value] : expected) {
        QCOMPARE(request.header(name), value);
    }
    // Each header is sent once, however often it was set.
    QList<QByteArray> lower;
    // Names are lowercased before the comparison, so "X-A" and "x-a" would also count as the same
    // header sent twice.
    for (const QByteArray& name : request.headerNames()) {
        QVERIFY2(!lower.contains(name.toLower()), name.constData());
        lower.append(name.toLower());
    }
}

// A CR or LF in a header, whether it comes from the caller's name or value or from the stored
// login key, must stop the request before anything is sent.
void TestBaseApiService::headerWithLineBreakIsRefused_data() {
    QTest::addColumn<TextPairs>("callerHeaders");
    QTest::addColumn<QString>("loginKey");
    QTest::newRow("caller value") << TextPairs{{"PASSWORD", "a\r\nX-Evil: 1"}} << "key";
    QTest::newRow("caller name") << TextPairs{{"X-A: b\r\nX-B", "c"}} << "key";
    QTest::newRow("login key") << TextPairs{} << "key\nX-Evil: 1";
}

void TestBaseApiService::headerWithLineBreakIsRefused() {
    QFETCH(TextPairs, callerHeaders);
    QFETCH(QString, loginKey);
    TestEnv env;
    signIn(env, 1, loginKey);
    FakeBackend backend;
    // The first call only checks that AppError is thrown; the second call checks what its message
    // says.
    QVERIFY_THROWS_EXCEPTION(AppError, post(backend.url("/x"), {}, callerHeaders));
    try {
        post(backend.url("/x"), {}, callerHeaders);
    } catch (const AppError& error) {
        // The error message must not repeat the text that followed the line break.
        QVERIFY(!error.message().contains("Evil"));
    }
    // Waits up to 100 ms for a request that must not arrive, then requires the backend to have
    // recorded nothing from either call.
    backend.waitForRequests(1, 100ms);
    QVERIFY(backend.requests().isEmpty());
}

// The body is application/x-www-form-urlencoded and keeps the pairs in the order given. A blank
// becomes "+", the value "c+d&e=f%" becomes "c%2Bd%26e%3Df%25", and text is escaped as UTF-8
// bytes.
void TestBaseApiService::formEncoding_data() {
    QTest::addColumn<TextPairs>("form");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty form, empty body") << TextPairs{} << QByteArray();
    QTest::newRow("order kept") << TextPairs{{"page", "1"}, {"per_page", "50"}, {"a", ""}}
                                << QByteArray("page=1&per_page=50&a=");
    QTest::newRow("blank as plus, reserved escaped")
        << TextPairs{{"a b", "c+d&e=f%"}} << QByteArray("a+b=c%2Bd%26e%3Df%25");
    QTest::newRow("UTF-8 escaped") << TextPairs{{"m", QString::fromUtf8("è €😀")}}
                                   << QByteArray("m=%C3%A8+%E2%82%AC%F0%9F%98%80");
    // Only letters, digits and "-._~" pass unescaped; "*", "/" and "?" are escaped as %2A, %2F and
    // %3F.
    QTest::newRow("unreserved kept")
        << TextPairs{{"k", "Az09-._~*/?"}} << QByteArray("k=Az09-._~%2A%2F%3F");
    QTest::newRow("JSON text") << TextPairs{{"history", R"([{"role":"user"}])"}}
                               << QByteArray("history=%5B%7B%22role%22%3A%22user%22%7D%5D");
    QTest::newRow("line breaks") << TextPairs{{"t", "a\r\nb"}} << QByteArray("t=a%0D%0Ab");
}

// Apart from the exact bytes, this also checks that Content-Length equals the body size and that
// the backend decodes the body back into the same pairs.
void TestBaseApiService::formEncoding() {
    QFETCH(TextPairs, form);
    QFETCH(QByteArray, body);
    TestEnv env;
    FakeBackend backend;
    post(backend.url("/f"), form);
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-Type"), formType);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(request.form(), form);
}

// An ApiException is raised only for a POST with status 200 whose body, decoded by its charset, is
// a JSON object whose "result" is exactly the text "ko". Any other reply is given back unchanged.
void TestBaseApiService::koRule_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("raised");
    const auto none = std::optional<QString>();
    const QByteArray json = "application/json";
    QTest::newRow("ko with text") << 200 << json
                                  << QByteArray(R"({"result":"ko","feedback":"Nope"})")
                                  << std::optional<QString>("Nope");
    // A missing or null feedback gives the fixed text "An error occurred", while an empty string
    // stays empty.
    QTest::newRow("ko without feedback") << 200 << json << QByteArray(R"({"result":"ko"})")
                                         << std::optional<QString>("An error occurred");
    QTest::newRow("ko with null feedback")
        << 200 << json << QByteArray(R"({"feedback":null,"result":"ko"})")
        << std::optional<QString>("An error occurred");
    QTest::newRow("ko with empty feedback")
        << 200 << json << QByteArray(R"({"result":"ko","feedback":""})")
        << std::optional<QString>("");
    // A feedback that is not text is rendered as text: 42 stays "42", 4.0 keeps ".0", false
    // becomes "false", a list becomes "[a, 1, null]" and an object becomes "{code: 7, why: x y}".
    QTest::newRow("ko with number") << 200 << json << QByteArray(R"({"result":"ko","feedback":42})")
                                    << std::optional<QString>("42");
    QTest::newRow("ko with real") << 200 << json << QByteArray(R"({"result":"ko","feedback":4.0})")
                                  << std::optional<QString>("4.0");
    QTest::newRow("ko with false")
        << 200 << json << QByteArray(R"({"result":"ko","feedback":false})")
        << std::optional<QString>("false");
    QTest::newRow("ko with list") << 200 << json
                                  << QByteArray(R"({"result":"ko","feedback":["a",1,null]})")
                                  << std::optional<QString>("[a, 1, null]");
    QTest::newRow("ko with object")
        << 200 << json << QByteArray(R"({"result":"ko","feedback":{"code":7,"why":"x y"}})")
        << std::optional<QString>("{code: 7, why: x y}");
    QTest::newRow("ko with UTF-8 feedback")
        << 200 << json
        << QByteArray("{\"result\":\"ko\",\"feedback\":\"Non \xc3\xa8 cos\xc3\xac\"}")
        << std::optional<QString>(QString::fromUtf8("Non è così"));
    // With "text/html" and no charset the body is read as Latin-1, so the UTF-8 bytes of "café"
    // turn up as "cafÃ©" in the feedback.
    QTest::newRow("ko read as Latin-1 without charset")
        << 200 << QByteArray("text/html")
        << QByteArray("{\"result\":\"ko\",\"feedback\":\"caf\xc3\xa9\"}")
        << std::optional<QString>(QString::fromUtf8("cafÃ©"));
    // The comparison is exact and case-sensitive: "KO", "Ko" and "ko " all pass.
    QTest::newRow("capital KO passes") << 200 << json << QByteArray(R"({"result":"KO"})") << none;
    QTest::newRow("capital first letter passes")
        << 200 << json << QByteArray(R"({"result":"Ko"})") << none;
    QTest::newRow("ko with blank passes")
        << 200 << json << QByteArray(R"({"result":"ko "})") << none;
    QTest::newRow("result not a text passes")
        << 200 << json << QByteArray(R"({"result":["ko"],"feedback":"x"})") << none;
    QTest::newRow("ok passes") << 200 << json << QByteArray(R"({"result":"ok","feedback":"fine"})")
                               << none;
    // Only status 200 is checked; a "ko" body with 500 or 201 comes back as a normal response.
    QTest::newRow("status 500 ko passes")
        << 500 << json << QByteArray(R"({"result":"ko","feedback":"Nope"})") << none;
    QTest::newRow("status 201 ko passes")
        << 201 << json << QByteArray(R"({"result":"ko"})") << none;
    QTest::newRow("HTML passes") << 200 << QByteArray("text/html; charset=utf-8")
                                 << QByteArray("<html><body>ko</body></html>") << none;
    QTest::newRow("empty body passes") << 200 << json << QByteArray() << none;
    QTest::newRow("list passes") << 200 << json << QByteArray(R"([{"result":"ko"}])") << none;
    // The body must parse as JSON in full, so trailing text or a top-level list makes it pass.
    QTest::newRow("ko with trailing garbage passes")
        << 200 << json << QByteArray(R"({"result":"ko"} x)") << none;
    // The byte 0xFF is not valid UTF-8, so decoding fails and the reply passes instead of raising.
    QTest::newRow("ko not valid in its charset passes")
        << 200 << QByteArray("application/json; charset=utf-8")
        << QByteArray("{\"result\":\"ko\",\"feedback\":\"\xff\"}") << none;
}

void TestBaseApiService::koRule() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, raised);
    TestEnv env;
    FakeBackend backend;
    backend.on("POST", "/api.php", FakeReply::withType(contentType, body, status));
    if (raised) {
        try {
            post(backend.url("/api.php"));
            QFAIL("no ApiException");
        } catch (const ApiException& error) {
            QCOMPARE(error.feedback(), *raised);
            QCOMPARE(errorText(error), *raised);
            QCOMPARE(QString::fromUtf8(error.what()), *raised);
        }
    } else {
        const ApiResponse response = post(backend.url("/api.php"));
        QCOMPARE(response.statusCode, status);
        QCOMPARE(response.body, body);
        // A reply that passes must keep its status, its exact body bytes and its Content-Type.
        QCOMPARE(response.header("content-type"), contentType);
    }
    QVERIFY(env.console.isEmpty());
}

// The ko rule is applied to POST only, so a GET with a "ko" body comes back as a normal 200
// response.
void TestBaseApiService::getNeverAppliesKoRule() {
    TestEnv env;
    FakeBackend backend;
    const QByteArray body = R"({"result":"ko","feedback":"Nope"})";
    backend.on("GET", "/g", FakeReply::json(body));
    const ApiResponse response = get(backend.url("/g"));
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body, body);
}

// Statuses other than 200, client and server errors included, are not thrown; 204 is sent with an
// empty body.
void TestBaseApiService::anyStatusIsGivenBack_data() {
    QTest::addColumn<int>("status");
    for (const int status : {201, 204, 400, 401, 403, 404, 409, 410, 500, 502, 503}) {
        QTest::addRow("%d", status) << status;
    }
}

void TestBaseApiService::anyStatusIsGivenBack() {
    QFETCH(int, status);
    TestEnv env;
    FakeBackend backend;
    const QByteArray body = status == 204 ? QByteArray() : QByteArray(R"({"error":"x"})");
    backend.on("GET", "/s", FakeReply::json(body, status));
    backend.on("POST", "/s", FakeReply::json(body, status));
    for (const bool isPost : {false, true}) {
        const ApiResponse response = isPost ? post(backend.url("/s")) : get(backend.url("/s"));
        QCOMPARE(response.statusCode, status);
        QCOMPARE(response.body, body);
    }
}

void TestBaseApiService::redirectIsGivenBackNotFollowed_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("isPost");
    for (const int status : {301, 302, 303, 307, 308}) {
        QTest::addRow("GET %d", status) << status << false;
        QTest::addRow("form post %d", status) << status << true;
    }
}

// The session's keys, the caller's headers and the form must never reach another host.
void TestBaseApiService::redirectIsGivenBackNotFollowed() {
    QFETCH(int, status);
    QFETCH(bool, isPost);
    TestEnv env;
    signIn(env, 7, QString("lk-secret-123"));
    FakeBackend backend;
    // A second backend answers every path with "ok", so a followed redirect would succeed and be
    // seen.
    FakeBackend elsewhere;
    elsewhere.setFallback(
        [](const RecordedRequest&) { return FakeReply::json(R"({"result":"ok"})"); });
    const QByteArray target = elsewhere.url("/steal").toEncoded();
    FakeReply moved = FakeReply::json(R"({"result":"ko","feedback":"moved"})", status);
    moved.headers.append({"Location", target});
    backend.on(isPost ? "POST" : "GET", "/r", moved);

    const ApiResponse response = isPost ? post(backend.url("/r"), {{"password", "pw-secret"}},
                                               {{"USERNAME", "someone"}, {"PASSWORD", "pw-secret"}})
                                        : get(backend.url("/r"));
    QCOMPARE(response.statusCode, status);
    QCOMPARE(response.header("Location"), target);
    QCOMPARE(response.body, QByteArray(R"({"result":"ko","feedback":"moved"})"));
    QCOMPARE(backend.requests().size(), 1);
    // Gives a late follow-up request 50 ms to reach the second backend before its log is read.
    QTest::qWait(50);
    // Counted by path: another test program's client may knock on a port that was its own.
    for (const RecordedRequest& stray : elsewhere.requests()) {
        QVERIFY2(stray.path != "/steal", stray.method.constData());
    }
}

// Response headers keep the order they were received in, and header lookup ignores case: "x-alpha"
// finds "X-Alpha", and a missing name gives a null QByteArray.
void TestBaseApiService::responseHeadersKeptInOrder() {
    TestEnv env;
    FakeBackend backend;
    FakeReply reply = FakeReply::json("{}");
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Zeta", "z"));
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Alpha", "a"));
    backend.on("GET", "/h", reply);
    const ApiResponse response = get(backend.url("/h"));
    QCOMPARE(response.header("x-alpha"), QByteArray("a"));
    QVERIFY(response.header("X-Missing").isNull());
    qsizetype zeta = -1, alpha = -1;
    for (qsizetype i = 0; i < response.headers.size(); ++i) {
        if (response.headers[i].first == "X-Zeta") {
            zeta = i;
        } else if (response.headers[i].first == "X-Alpha") {
            alpha = i;
        }
    }
    QVERIFY(zeta >= 0 && zeta < alpha);
}

// With Content-Encoding gzip, the response body must be the decompressed JSON and not the bytes
// that were sent.
void TestBaseApiService::compressedReplyReadWhole() {
    TestEnv env;
    FakeBackend backend;
    // gzip of {"result":"ok","feedback":"compressed"}
    const QByteArray gzip = QByteArray::fromBase64(
        "H4sIAAAAAAACA6tWKkotLs0pUbJSys9W0lFKS01NSUpMzgbyk/NzC4CSxakpSrUAJHdI3CcAAAA=");
    FakeReply reply = FakeReply::json(gzip);
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "gzip"));
    backend.on("POST", "/z", reply);
    const ApiResponse response = post(backend.url("/z"));
    QCOMPARE(response.body, QByteArray(R"({"result":"ok","feedback":"compressed"})"));
}

void TestBaseApiService::largeBodyArrivesWhole_data() {
    QTest::addColumn<qsizetype>("size");
    // The body is taken from the reply a piece of 1 MiB at a time.
    QTest::newRow("empty") << qsizetype(0);
    // The sizes test the edges of that piece size: 1 MiB is 1048576 bytes, one byte over it, and 9
    // MiB plus 7 bytes.
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("one piece exactly") << qsizetype(1 << 20);
    QTest::newRow("one piece and a byte") << qsizetype((1 << 20) + 1);
    QTest::newRow("many pieces") << qsizetype(9 * (1 << 20) + 7);
}

void TestBaseApiService::largeBodyArrivesWhole() {
    QFETCH(qsizetype, size);
    TestEnv env;
    FakeBackend backend;
    // Bytes that differ from piece to piece: one lost, doubled or moved shows.
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // For example, bytes 0, 1 and 2 are 0, 131 and 6, since 262 & 0xFF is 6. The i / 4093 term
        // moves the pattern every 4093 bytes, so no two 1 MiB pieces are equal.
        body[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    }
    backend.on("GET", "/big", FakeReply::withType("application/octet-stream", body));
    const ApiResponse response = get(backend.url("/big"));
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body.size(), size);
    // QVERIFY is used so that a mismatch does not print megabytes of data.
    QVERIFY(response.body == body);
}

// Charset rules for text(): JSON with no charset is UTF-8, other types or no type are Latin-1, and
// a charset parameter wins whatever its case, quoting or place. An unknown charset falls back to
// Latin-1.
void TestBaseApiService::text_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("expected"); // none: decoding fails
    const QByteArray utf8 = "caf\xc3\xa9 \xe2\x82\xac";
    const QString right = QString::fromUtf8("café €");
    const auto fails = std::optional<QString>();
    QTest::newRow("json without charset is UTF-8")
        << QByteArray("application/json") << utf8 << std::optional<QString>(right);
    QTest::newRow("json type in capitals")
        << QByteArray("Application/JSON") << utf8 << std::optional<QString>(right);
    QTest::newRow("html without charset is Latin-1")
        << QByteArray("text/html") << utf8
        << std::optional<QString>(QString::fromLatin1(utf8)); // garbled, as the backend labelled it
    QTest::newRow("no type is Latin-1")
        << QByteArray() << QByteArray("\xe9") << std::optional<QString>(QString::fromUtf8("é"));
    QTest::newRow("charset utf-8 on html")
        << QByteArray("text/html; charset=utf-8") << utf8 << std::optional<QString>(right);
    QTest::newRow("quoted charset in capitals") << QByteArray("application/json;Charset=\"UTF-8\"")
                                                << utf8 << std::optional<QString>(right);
    QTest::newRow("charset after another parameter")
        << QByteArray("text/plain; format=flowed; charset=UTF-8") << utf8
        << std::optional<QString>(right);
    QTest::newRow("json labelled Latin-1")
        << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("caf\xe9")
        << std::optional<QString>(QString::fromUtf8("café"));
    // Windows-1252 maps 0x80 to the euro sign, which Latin-1 would not do.
    QTest::newRow("windows-1252") << QByteArray("text/plain; charset=windows-1252")
                                  << QByteArray("\x80")
                                  << std::optional<QString>(QString::fromUtf8("€"));
    QTest::newRow("unknown charset reads as Latin-1")
        << QByteArray("text/plain; charset=x-nothing") << QByteArray("\xe9")
        << std::optional<QString>(QString::fromUtf8("é"));
    // UTF-8 is decoded strictly: invalid bytes, a sequence cut short, an overlong form and an
    // encoded surrogate all make text() throw AppError.
    QTest::newRow("invalid UTF-8 fails")
        << QByteArray("application/json") << QByteArray("{\"a\":\"\xff\"}") << fails;
    QTest::newRow("truncated UTF-8 fails")
        << QByteArray("application/json; charset=utf-8") << QByteArray("ok \xe2\x82") << fails;
    QTest::newRow("overlong UTF-8 fails")
        << QByteArray("application/json") << QByteArray("\xc0\xaf") << fails;
    QTest::newRow("encoded surrogate fails")
        << QByteArray("application/json") << QByteArray("\xed\xa0\x80") << fails;
    // US-ASCII rejects any byte above 0x7F instead of passing it through.
    QTest::newRow("high byte in ASCII fails")
        << QByteArray("text/plain; charset=us-ascii") << QByteArray("a\xe9") << fails;
    // A leading UTF-8 byte order mark is dropped, so only "{}" is left.
    QTest::newRow("UTF-8 byte order mark dropped")
        << QByteArray("application/json") << QByteArray("\xef\xbb\xbf{}")
        << std::optional<QString>(QStringLiteral("{}"));
    QTest::newRow("empty body") << QByteArray("application/json") << QByteArray()
                                << std::optional<QString>(QString());
}

// Builds the ApiResponse by hand, so text() is tested without any network traffic.
void TestBaseApiService::text() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, expected);
    ApiResponse response;
    response.statusCode = 200;
    // An empty contentType means no Content-Type header at all, which is the "no type" row.
    if (!contentType.isEmpty()) {
        response.headers.append({"Content-Type", contentType});
    }
    response.body = body;
    if (expected) {
        QCOMPARE(response.text(), *expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(AppError, response.text());
    }
}

// The same bytes are sent under two types: as JSON "Jörg" is decoded as UTF-8, and as text/html
// its two bytes are read as Latin-1 "Ã¶".
void TestBaseApiService::textOverHttp() {
    TestEnv env;
    FakeBackend backend;
    const QByteArray body = "{\"name\":\"J\xc3\xb6rg\"}";
    backend.on("GET", "/json", FakeReply::json(body));
    backend.on("GET", "/html", FakeReply::withType("text/html", body));
    QCOMPARE(get(backend.url("/json")).text(), QString::fromUtf8("{\"name\":\"Jörg\"}"));
    QCOMPARE(get(backend.url("/html")).text(), QString::fromUtf8("{\"name\":\"JÃ¶rg\"}"));
}

// The whole request is limited to 30 s. Answers at 29 s and at 29999 ms pass, while 31 s and no
// answer at all time out at exactly 30000 ms.
void TestBaseApiService::timeBound_data() {
    QTest::addColumn<bool>("isPost");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("get 29 s passes") << false << FakeReply::json("{}").after(29s) << false;
    QTest::newRow("get 1 ms inside the bound passes")
        << false << FakeReply::json("{}").after(29999ms) << false;
    QTest::newRow("get 31 s times out") << false << FakeReply::json("{}").after(31s) << true;
    QTest::newRow("post 29 s passes")
        << true << FakeReply::json(R"({"result":"ok"})").after(29s) << false;
    QTest::newRow("post 31 s times out")
        << true << FakeReply::json(R"({"result":"ko"})").after(31s) << true;
    // The headers arrive at 20 s and the rest of the body 11 s later, at 31 s. No gap between
    // parts is longer than 11 s, so only a limit on the total time can stop it.
    FakeReply slowBody = FakeReply::json(R"({"result":"ok","feedback":"a long enough body"})");
    slowBody.delay = 20s;
    slowBody.bodyDelay = 11s;
    QTest::newRow("body finishing after 31 s times out") << false << slowBody << true;
    QTest::newRow("never answered times out") << true << FakeReply::neverAnswer() << true;
}

void TestBaseApiService::timeBound() {
    QFETCH(bool, isPost);
    QFETCH(FakeReply, reply);
    QFETCH(bool, timesOut);
    TestEnv env;
    // From here on the test sets the time, so the 30 s limit is reached by moving the clock and
    // not by waiting.
    ManualClock& clock = ManualClock::install();
    FakeBackend backend;
    backend.on(isPost ? "POST" : "GET", "/t", reply);
    Outcome outcome;
    const QCoro::Task<void> running =
        track(isPost ? BaseApiService::postRequest(backend.url("/t"), {}, {})
                     : BaseApiService::getRequest(backend.url("/t")),
              outcome, clock);
    // The clock is only moved once the request has reached the backend, so every delay is counted
    // from a request that was actually sent.
    QVERIFY(backend.waitForRequests(1, 10s));
    // The clock stops at each part of the reply until the client has taken it in, so a bound
    // on idle time would start again there; then it moves past the bound.
    if (reply.mode == FakeReply::Mode::Normal) {
        // In this mode the clock is moved to each point at which the backend sends part of its
        // reply.
        clock.advanceTo(reply.delay);
        if (reply.bodyDelay.count() > 0) {
            // Waits until the client holds half the body, the part sent before bodyDelay, or until
            // the request has already ended.
            QTRY_VERIFY_WITH_TIMEOUT(outcome.done || receivedBytes() == reply.body.size() / 2,
                                     10000);
            clock.advanceTo(reply.delay + reply.bodyDelay);
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    }
    // Moving the clock well past every delay makes a request that is still running hit the limit,
    // for example a reply that never comes.
    clock.advanceTo(60s);
    QVERIFY(outcome.done);
    if (timesOut) {
        QCOMPARE(ending(outcome), QString("timed out"));
        // Neither before the bound nor after it.
        QCOMPARE(outcome.at.count(), 30000);
    } else {
        QCOMPARE(ending(outcome), QString("status 200"));
        QCOMPARE(outcome.response->body, reply.body);
        // A request that passes ends exactly when the reply arrives, for example at 29999 ms in
        // the "1 ms inside the bound" row.
        QCOMPARE(outcome.at.count(), reply.delay.count());
    }
    QVERIFY(env.console.isEmpty());
}

// After a timeout the client must still work: the first GET is answered after 40 s, and every
// later GET gets an immediate "fresh".
void TestBaseApiService::clientStillWorksAfterTimeout() {
    TestEnv env;
    ManualClock& clock = ManualClock::install();
    FakeBackend backend;
    // The once rule serves only the first request; the on rule serves every request after it.
    backend.once("GET", "/t", FakeReply::json("late").after(40s));
    backend.on("GET", "/t", FakeReply::json("fresh"));
    Outcome late;
    const QCoro::Task<void> running =
        track(BaseApiService::getRequest(backend.url("/t")), late, clock);
    QVERIFY(backend.waitForRequests(1, 10s));
    // Moving the clock to 30 s is enough to set off the time limit for the late request.
    clock.advanceTo(30s);
    QTRY_VERIFY_WITH_TIMEOUT(late.done, 10000);
    QCOMPARE(ending(late), QString("timed out"));
    // The late reply is discarded; the next requests get their own answer, also once the late
    // one would have come.
    QCOMPARE(get(backend.url("/t")).body, QByteArray("fresh"));
    // At 41 s the late reply would have arrived; the next GET must still get its own "fresh" and
    // not that late reply.
    clock.advanceTo(41s);
    QCOMPARE(get(backend.url("/t")).body, QByteArray("fresh"));
}

void TestBaseApiService::networkFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("refused") << "refused";
    QTest::newRow("dropped mid-body") << "drop";
    QTest::newRow("closed without reply") << "close";
}

// Refused connections, replies cut off mid-body and connections closed without a reply must all
// raise NetworkError with a message. That message must not contain the login key, which also
// appears in the URL's query.
void TestBaseApiService::networkFailures() {
    QFETCH(QString, kind);
    TestEnv env;
    signIn(env, 3, QString("lk-secret-123"));
    FakeBackend backend;
    QUrl url = backend.url("/n?_uid=3&_lkey=lk-secret-123");
    if (kind == "refused") {
        // Listening on port 0 gets a free port; closing the server right away leaves a port that
        // refuses connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url.setPort(closed.serverPort());
        closed.close();
    } else if (kind == "drop") {
        // The cut-off reply is registered for both methods, since the loop below sends a GET and
        // then a POST.
        backend.on("GET", "/n", FakeReply::dropMidBody(QByteArray(5000, 'x')));
        backend.on("POST", "/n", FakeReply::dropMidBody(QByteArray(5000, 'x')));
    } else {
        backend.on("GET", "/n", FakeReply::closeWithoutReply());
        backend.on("POST", "/n", FakeReply::closeWithoutReply());
    }
    for (const bool isPost : {false, true}) {
        try {
            isPost ? post(url) : get(url);
            QFAIL("no error");
        } catch (const NetworkError& error) {
            QVERIFY(!error.message().isEmpty());
            QVERIFY2(!error.message().contains("lk-secret"), qPrintable(error.message()));
        }
    }
    QVERIFY(env.console.isEmpty());
}

// The slow GET answers after 200 ms and is started before the fast POST; "fast" coming first shows
// the client does not hold one request back until another finishes.
void TestBaseApiService::concurrentRequestsEachGetTheirReply() {
    TestEnv env;
    FakeBackend backend;
    backend.on("GET", "/slow", FakeReply::json("slow").after(200ms));
    backend.on("POST", "/fast", FakeReply::json("fast"));
    QList<QByteArray> order;
    // GCC 12 miscompiles co_await inside a conditional expression, hence the if.
    auto one = [&](bool slow) -> QCoro::Task<void> {
        ApiResponse response;
        if (slow) {
            response = co_await BaseApiService::getRequest(backend.url("/slow"));
        } else {
            response = co_await BaseApiService::postRequest(backend.url("/fast"), {});
        }
        order.append(response.body);
    };
    auto both = [&]() -> QCoro::Task<void> {
        // Both tasks are created before either is awaited, so the two requests are pending at the
        // same time.
        auto first = one(true);
        auto second = one(false);
        // The awaiting order does not affect the recorded order, because each task appends its
        // body when its own reply arrives.
        co_await first;
        co_await second;
    };
    awaitTask(both());
    QCOMPARE(order, QList<QByteArray>({"fast", "slow"}));
}

QTEST_GUILESS_MAIN(TestBaseApiService)
#include "tst_base_api_service.moc"
