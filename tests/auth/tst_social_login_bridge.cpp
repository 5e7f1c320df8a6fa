/*
 * Tests the desktop social sign-in. openSocialLoginDesktop opens a bridge page on the API host
 * through the registered URL opener, with the provider, a loopback port, a random state and a
 * language in its query, and then waits on a loopback HTTP server for the callback. Most cases use
 * Attempt to start a flow and read its port and state, then play the browser with get(). Other
 * cases test the helpers _randomState, _donePage, _decodeQuery and LoopbackHttpServer::parseHead
 * directly, push raw, oversized and flooding connections at the server (flooding through the Flood
 * helper program), and make one round trip with headless Chromium.
 */
#include "auth/loopback_http_server.h"
#include "auth/social_login_bridge.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/stores/locale_store.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/headless_browser.h"
#include "support/test_env.h"
#include "support/test_leftovers.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <sys/resource.h>
#include <thread>

using namespace SocialBridge;

namespace {

// status stays 0 when no HTTP status came, as with a refused connection or the 10 s limit in
// get(); onlyTheFirstCallbackCounts relies on this.
struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray cacheControl;
    QByteArray body;
};

// Runs a local event loop until the reply finishes or 10 s pass, and reads the answer's status,
// content type, Cache-Control and body. The server under test must be able to answer in the same
// thread while the loop runs.
Answer get(const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Caps a hung server. The answer is then read from an unfinished reply, which gives status 0.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
            reply->rawHeader("Cache-Control"), reply->readAll()};
}

// Takes the query in its fully encoded form, so that QUrlQuery decodes each escape exactly once.
QUrlQuery queryOf(const QUrl& url) {
    return QUrlQuery(url.query(QUrl::FullyEncoded));
}

// Encodes every reserved character, so JSON's quotes, braces, slashes and plus signs reach the
// server as data. For example, "+" becomes %2B and is not read as a blank.
QString percent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The loopback address the bridge page would send the browser to.
QUrl callback(const QUrl& bridge, const QString& query) {
    // The port comes from the bridge URL's own query, because that is the only place the flow
    // reveals it.
    const QString port = queryOf(bridge).queryItemValue(QStringLiteral("port"));
    return QUrl(QStringLiteral("http://127.0.0.1:%1/?%2").arg(port, query));
}

// Returns false for a refused connection as well as for one that has not connected after 2 s.
bool canConnect(const QString& host, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    return socket.waitForConnected(2000);
}

// One browser sign-in attempt with a recording URL opener; the test plays the browser's part.
struct Attempt {
    // The members are built in declaration order before this body runs, so env exists before
    // backend, and env is destroyed last. The opener is handed to the registry, and the raw
    // pointer is kept only to read what was opened and to hold or release it.
    explicit Attempt(QString provider = QStringLiteral("google"), bool holdOpener = false)
        : provider(std::move(provider)) {
        backend.useAsApiHost();
        opener = new RecordingUrlOpener;
        if (holdOpener) {
            opener->hold();
        }
        Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
        // The flow is started here and kept in an optional so that outcome() can move it out
        // later. The bridge URL is read only after the opener has recorded it.
        flow.emplace(run());
        opener->waitForOpen();
        // value(0) gives an empty URL if nothing was opened, and the state and port are then empty
        // and 0 rather than crashing the constructor.
        bridge = opener->opened().value(0);
        state = queryOf(bridge).queryItemValue(QStringLiteral("state"));
        port = queryOf(bridge).queryItemValue(QStringLiteral("port")).toUShort();
    }
    // finished is set only once the flow's outcome exists, so a test can check that refused
    // requests left the flow still waiting.
    QCoro::Task<Outcome> run() {
        Outcome outcome = co_await openSocialLoginDesktop(provider);
        finished = true;
        co_return outcome;
    }
    // The callback with `query`, in which STATE stands for the attempt's state.
    Answer send(const QString& query) const {
        // The replace works on a copy, because query is const. The result goes through callback(),
        // so it is always sent to the attempt's own port.
        return get(callback(bridge, QString(query).replace(QStringLiteral("STATE"), state)));
    }
    // Moves the task out of flow, so it may be called only once for each attempt.
    Outcome outcome() { return awaitTask(std::move(*flow)); }

    TestEnv env;
    FakeBackend backend;
    QString provider;
    RecordingUrlOpener* opener = nullptr;
    bool finished = false;
    std::optional<QCoro::Task<Outcome>> flow;
    QUrl bridge;
    QString state;
    quint16 port = 0;
};

// Counts the entries of /proc/self/fd. This is Linux-specific, and a count is only meaningful next
// to another count taken the same way.
qsizetype openDescriptors() {
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// Another local program flooding a port with requests it never finishes; it ends with the case,
// and on its own when this program ends, however it ends.
struct Flood {
    // The helper program gets the port, the number of connections, the bytes to send on each, and
    // whether to reconnect dropped connections ("again") or not ("hold"). Its pid is noted with
    // TestLeftovers only if it really started.
    Flood(quint16 port, int connections, int bytes, bool again) {
        process.start(QStringLiteral(QUELTA_BINARY_DIR "/tests/half_sent_flood"),
                      {QString::number(port), QString::number(connections), QString::number(bytes),
                       again ? "again" : "hold"});
        if (process.waitForStarted()) {
            TestLeftovers::notePid(process.processId());
        }
    }
    // Closes the helper's input first. A helper still running after 5 s is killed, and its pid is
    // forgotten either way.
    ~Flood() {
        const qint64 pid = process.processId();
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
        TestLeftovers::forgetPid(pid);
    }
    // Output is gathered across calls because the line may arrive in pieces. The result is true
    // once the helper has printed "flooding".
    bool flooding() {
        output += process.readAllStandardOutput();
        return output.contains("flooding\n");
    }
    QProcess process;
    QByteArray output;
};

// The two done-page messages tell an accepted callback, which gets the done page, from a refused
// one.
const QString englishDone =
    QStringLiteral("Sign-in complete. You can close this tab and return to Quelta Drovi.");
const QString italianDone =
    QStringLiteral("Accesso completato. Puoi chiudere questa scheda e tornare a Quelta Drovi.");

} // namespace

class TestSocialLoginBridge : public QObject {
    Q_OBJECT
private slots:
    void randomStateIsSixteenHexDigits();
    void donePage_data();
    void donePage();
    void decodesQueries_data();
    void decodesQueries();
    void opensTheBridgePageOnLoopback();
    void languageOfTheBridgeAndDonePage_data();
    void languageOfTheBridgeAndDonePage();
    void callbackOutcomes_data();
    void callbackOutcomes();
    void otherRequestsGetNoContentAndChangeNothing();
    void aWrongStateIsRefusedAndTheWaitGoesOn_data();
    void aWrongStateIsRefusedAndTheWaitGoesOn();
    void wrongStatesUntilTheTimeOut();
    void onlyTheFirstCallbackCounts();
    void hugeAndMalformedQueries();
    void oversizedAndMalformedRequestsGetAnErrorStatus_data();
    void oversizedAndMalformedRequestsGetAnErrorStatus();
    void requestHeads_data();
    void requestHeads();
    void browserThatDoesNotStart_data();
    void browserThatDoesNotStart();
    void timesOutToNone();
    void cleanUpDropsOpenConnections();
    void anUnfinishedHeadIsDropped();
    void theCallbackGetsThroughAFlood_data();
    void theCallbackGetsThroughAFlood();
    void headlessChromiumRoundTrip_data();
    void headlessChromiumRoundTrip();
};

// Draws 500 states. Each must be 16 lowercase hex digits and all must differ. Of the 4000
// two-digit pairs seen, at least one must be a zero-padded low byte and more than 200 of the 256
// possible bytes must appear.
void TestSocialLoginBridge::randomStateIsSixteenHexDigits() {
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{16}$"));
    QSet<QString> seen;
    QSet<QString> pairs;
    for (int i = 0; i < 500; ++i) {
        const QString state = _randomState();
        QVERIFY2(form.match(state).hasMatch(), qPrintable(state));
        seen.insert(state);
        for (int at = 0; at < 16; at += 2) {
            pairs.insert(state.mid(at, 2));
        }
    }
    QCOMPARE(seen.size(), 500);
    // Leading zeros are kept: bytes below 16 show up as "0x".
    QVERIFY(pairs.contains(QStringLiteral("00")) || pairs.contains(QStringLiteral("0a")) ||
            pairs.contains(QStringLiteral("05")));
    QVERIFY(pairs.size() > 200);
}

// Only the exact code "it" selects Italian. Upper case and region forms such as "it_IT" fall back
// to English.
void TestSocialLoginBridge::donePage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("it") << "it" << italianDone;
    QTest::newRow("en") << "en" << englishDone;
    QTest::newRow("de") << "de" << englishDone;
    QTest::newRow("IT is not it") << "IT" << englishDone;
    QTest::newRow("it_IT is not it") << "it_IT" << englishDone;
}

void TestSocialLoginBridge::donePage() {
    QFETCH(QString, language);
    QFETCH(QString, message);
    const QString page = _donePage(language);
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    // The lang attribute echoes the argument as given, so "it_IT" appears there even though the
    // text is English.
    QVERIFY(page.contains(QStringLiteral("<html lang=\"%1\">").arg(language)));
    QVERIFY(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    QVERIFY(page.contains(
        QStringLiteral("name=\"viewport\" content=\"width=device-width, initial-scale=1\"")));
    QVERIFY(page.contains(QStringLiteral("<title>Quelta Drovi</title>")));
    QVERIFY(page.contains(QStringLiteral(
        "style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
        "font:16px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif;color:#1c1c22;"
        "background:#f8f9fa\"")));
    QVERIFY(page.contains(QStringLiteral("setTimeout(function(){window.close();},1500);")));
    QVERIFY(page.contains(message));
    // The title has no period, so "Quelta Drovi." can appear only in the message, and exactly
    // once.
    QCOMPARE(page.count(QStringLiteral("Quelta Drovi.")), 1);
}

void TestSocialLoginBridge::decodesQueries_data() {
    QTest::addColumn<QByteArray>("query");
    // The expected decoding is flattened into pairs in order, so both the pairs' order and their
    // count are compared.
    QTest::addColumn<QStringList>("expected"); // key, value, key, value...
    QTest::newRow("plus is a blank, %2B a plus")
        << QByteArray("a=x+y&b=x%2By") << QStringList{"a", "x y", "b", "x+y"};
    QTest::newRow("UTF-8 escapes") << QByteArray("n=%C3%A8%E2%9C%93") << QStringList{"n", "è✓"};
    QTest::newRow("malformed escapes stay") << QByteArray("n=%ZZ%4") << QStringList{"n", "%ZZ%4"};
    QTest::newRow("first of two wins") << QByteArray("s=1&s=2") << QStringList{"s", "1"};
    QTest::newRow("key without value")
        << QByteArray("error&x=") << QStringList{"error", "", "x", ""};
    QTest::newRow("empty pieces") << QByteArray("&&a=1&") << QStringList{"a", "1"};
    QTest::newRow("escaped key") << QByteArray("d%61ta=1") << QStringList{"data", "1"};
}

void TestSocialLoginBridge::decodesQueries() {
    QFETCH(QByteArray, query);
    QFETCH(QStringList, expected);
    QStringList actual;
    // Empty pieces produce no pair, and a key without "=" gets an empty value, as the rows show.
    for (const auto& [key, value] : _decodeQuery(query)) {
        actual << key << value;
    }
    QCOMPARE(actual, expected);
}

void TestSocialLoginBridge::opensTheBridgePageOnLoopback() {
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    auto* opener = new RecordingUrlOpener;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));

    auto flow = openSocialLoginDesktop(QStringLiteral("facebook"));
    QVERIFY(opener->waitForOpen());
    const QUrl bridge = opener->opened().first();
    QCOMPARE(bridge.scheme(), QStringLiteral("http"));
    // The bridge page is served by the API host, so its port is the fake backend's.
    QCOMPARE(bridge.port(), int(backend.port()));
    QCOMPARE(bridge.path(), QStringLiteral("/admin/social-login-bridge.html"));
    const QRegularExpression form(
        QStringLiteral("^provider=facebook&port=(\\d+)&state=([0-9a-f]{16})&lang=en$"));
    const auto match = form.match(bridge.query(QUrl::FullyEncoded));
    QVERIFY2(match.hasMatch(), qPrintable(bridge.toString()));
    const quint16 port = match.captured(1).toUShort();

    // Listening on the IPv4 loopback address only.
    QVERIFY(canConnect(QStringLiteral("127.0.0.1"), port));
    QVERIFY(!canConnect(QStringLiteral("127.0.0.2"), port));
    QVERIFY(!canConnect(QStringLiteral("::1"), port));

    const Answer answer =
        get(callback(bridge, QStringLiteral("state=%1&data=%2")
                                 .arg(match.captured(2),
                                      percent(R"({"accessToken":"fb-1","email":"a@b.example"})"))));
    QCOMPARE(answer.status, 200);
    const Outcome outcome = awaitTask(std::move(flow));
    QVERIFY(outcome);
    QCOMPARE(Json::write(*outcome),
             QStringLiteral(R"({"accessToken":"fb-1","email":"a@b.example"})"));
    // Every attempt has its own server and state.
    QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), port));
    auto second = openSocialLoginDesktop(QStringLiteral("google"));
    QVERIFY(opener->opened().size() == 2);
    QVERIFY(queryOf(opener->opened()[1]).queryItemValue("state") != match.captured(2));
    get(callback(opener->opened()[1],
                 "state=" + queryOf(opener->opened()[1]).queryItemValue("state") + "&error=x"));
    awaitTask(std::move(second));
}

// The stored feed_locale is reduced to its language part ("it_CH" gives "it"). Any stored language
// goes into lang, and nothing stored gives "en", but only Italian changes the page text.
void TestSocialLoginBridge::languageOfTheBridgeAndDonePage_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message");
    QTest::newRow("Italian") << "it"
                             << "it" << italianDone;
    QTest::newRow("Italian of Switzerland") << "it_CH"
                                            << "it" << italianDone;
    QTest::newRow("German") << "de"
                            << "de" << englishDone;
    QTest::newRow("nothing stored") << ""
                                    << "en" << englishDone;
}

void TestSocialLoginBridge::languageOfTheBridgeAndDonePage() {
    QFETCH(QString, stored);
    QFETCH(QString, lang);
    QFETCH(QString, message);
    TestEnv env;
    if (!stored.isEmpty()) {
        env.settings().setString(QStringLiteral("feed_locale"), stored);
    }
    // LocaleStore reads the settings at init, so the value must be stored before this call.
    awaitTask(LocaleStore::instance().init());
    auto* opener = new RecordingUrlOpener;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    auto flow = openSocialLoginDesktop(QStringLiteral("google"));
    QVERIFY(opener->waitForOpen());
    const QUrl bridge = opener->opened().first();
    QCOMPARE(queryOf(bridge).queryItemValue(QStringLiteral("lang")), lang);
    const QString state = queryOf(bridge).queryItemValue(QStringLiteral("state"));
    // An error callback is enough here, because the done page and its language are served for
    // errors too.
    const Answer answer = get(callback(bridge, "state=" + state + "&error=x"));
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(page.contains(message));
    QVERIFY(page.contains(QStringLiteral("<html lang=\"%1\">").arg(lang)));
    awaitTask(std::move(flow));
}

// Error wins over data. Data must decode to a JSON object, and anything else, including an empty
// value, yields a json-parse-fail diagnostic. The error text is decoded like any value, so
// "access+denied%21" becomes "access denied!". In the last row the bare "+" between the encoded
// pieces decodes to a blank, which gives "a b".
void TestSocialLoginBridge::callbackOutcomes_data() {
    QTest::addColumn<QString>("query"); // STATE stands for the right state
    QTest::addColumn<QString>("outcome");
    QTest::newRow("data with the right state")
        << "state=STATE&data=" + percent(R"({"idToken":"tok.en+/=","n":4.0})")
        << R"({"idToken":"tok.en+/=","n":4.0})";
    QTest::newRow("provider error") << "state=STATE&error=access+denied%21"
                                    << R"({"_diag":"provider: access denied!"})";
    QTest::newRow("error wins over data")
        << "state=STATE&data=" + percent(R"({"idToken":"t"})") + "&error=e"
        << R"({"_diag":"provider: e"})";
    QTest::newRow("data not JSON") << "state=STATE&data=not-json"
                                   << R"({"_diag":"json-parse-fail"})";
    QTest::newRow("data a JSON list")
        << "state=STATE&data=" + percent("[1,2]") << R"({"_diag":"json-parse-fail"})";
    QTest::newRow("data a JSON text")
        << "state=STATE&data=" + percent(R"("x")") << R"({"_diag":"json-parse-fail"})";
    QTest::newRow("data empty") << "state=STATE&data="
                                << R"({"_diag":"json-parse-fail"})";
    QTest::newRow("empty object") << "state=STATE&data=" + percent("{}") << "{}";
    QTest::newRow("data with a blank as plus")
        << "state=STATE&data=" + percent(R"({"email":)") + "+" + percent(R"("a b"})")
        << R"({"email":"a b"})";
}

// Every accepted callback gets 200, a UTF-8 HTML page marked no-store that carries the English
// done message, and then the outcome described by the row.
void TestSocialLoginBridge::callbackOutcomes() {
    QFETCH(QString, query);
    QFETCH(QString, outcome);
    Attempt attempt;
    const Answer answer = attempt.send(query);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, QByteArray("text/html; charset=utf-8"));
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    QVERIFY(QString::fromUtf8(answer.body).contains(englishDone));
    const Outcome result = attempt.outcome();
    QVERIFY(result);
    QCOMPARE(Json::write(*result), outcome);
}

// A favicon request, a callback with only a state, and one with look-alike keys (idToken, datas)
// all get 204 with no body and leave the flow waiting. Only data or error counts, and a proper
// callback afterwards still ends the flow.
void TestSocialLoginBridge::otherRequestsGetNoContentAndChangeNothing() {
    Attempt attempt;
    QUrl icon = callback(attempt.bridge, QString());
    icon.setPath(QStringLiteral("/favicon.ico"));
    icon.setQuery(QString());
    for (const QUrl& other :
         {icon, callback(attempt.bridge, "state=" + attempt.state),
          callback(attempt.bridge, "state=" + attempt.state + "&idToken=x&datas=1")}) {
        const Answer answer = get(other);
        QCOMPARE(answer.status, 204);
        QVERIFY(answer.body.isEmpty());
    }
    // The 50 ms wait lets a flow that had wrongly ended set finished before it is checked.
    QTest::qWait(50);
    QVERIFY(!attempt.finished);
    attempt.send("state=STATE&data=" + percent(R"({"idToken":"t"})"));
    QCOMPARE(Json::write(*attempt.outcome()), QStringLiteral(R"({"idToken":"t"})"));
}

void TestSocialLoginBridge::aWrongStateIsRefusedAndTheWaitGoesOn_data() {
    QTest::addColumn<QString>("query");
    QTest::newRow("wrong state with data")
        << "state=0000000000000000&data=" + percent(R"({"idToken":"forged"})");
    QTest::newRow("missing state") << "data=" + percent(R"({"idToken":"forged"})");
    QTest::newRow("empty state") << "state=&data=" + percent(R"({"idToken":"forged"})");
    QTest::newRow("wrong state with an error") << "state=nope&error=denied";
    // The first of two keys wins, as in decodesQueries, so the right state given second does not
    // help and the request is refused.
    QTest::newRow("state given twice, the wrong one first")
        << "state=nope&state=STATE&data=" + percent(R"({"idToken":"forged"})");
}

// Any local program, or a page trying loopback ports, can send such a request: it must not end
// the sign-in that the browser is about to finish.
void TestSocialLoginBridge::aWrongStateIsRefusedAndTheWaitGoesOn() {
    QFETCH(QString, query);
    Attempt attempt;
    // The same refused request is sent three times, to show that refusals do not use anything up
    // or end the wait.
    for (int i = 0; i < 3; ++i) {
        const Answer answer = attempt.send(query);
        QCOMPARE(answer.status, 400);
        QVERIFY(!QString::fromUtf8(answer.body).contains(englishDone));
    }
    QVERIFY(!attempt.finished);
    const Answer answer = attempt.send("state=STATE&data=" + percent(R"({"idToken":"real"})"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(Json::write(*attempt.outcome()), QStringLiteral(R"({"idToken":"real"})"));
}

// TestEnv's factor scales the flow's timeout. The refused request does not end the flow, so the
// flow ends at the timeout with an empty Outcome.
void TestSocialLoginBridge::wrongStatesUntilTheTimeOut() {
    TestEnv env(0.005); // 300 s become 1.5 s
    auto* opener = new RecordingUrlOpener;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    QCoro::Task<Outcome> flow = openSocialLoginDesktop(QStringLiteral("google"));
    QVERIFY(opener->waitForOpen());
    const QUrl bridge = opener->opened().first();
    QCOMPARE(get(callback(bridge, "state=nope&error=x")).status, 400);
    QCOMPARE(awaitTask(std::move(flow)), Outcome());
}

void TestSocialLoginBridge::onlyTheFirstCallbackCounts() {
    // The callbacks arrive before the browser start is even reported.
    Attempt attempt(QStringLiteral("google"), true);
    const Answer first = attempt.send("state=STATE&data=" + percent(R"({"idToken":"first"})"));
    QCOMPARE(first.status, 200);
    QVERIFY(QString::fromUtf8(first.body).contains(englishDone));
    // With its answer the flow reads nothing more: the port is closed at once.
    QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), attempt.port));
    // Status 0 means nothing answered on the port, because it was closed after the first callback.
    QCOMPARE(attempt.send("state=STATE&data=" + percent(R"({"idToken":"second"})")).status, 0);
    // Only after release can the flow report its outcome, and that outcome is the first callback's
    // data.
    attempt.opener->release();
    QCOMPARE(Json::write(*attempt.outcome()), QStringLiteral(R"({"idToken":"first"})"));
}

// Each raw request is written and the socket is aborted after 100 ms. They are a 2 MB address,
// broken escapes, an unknown method with non-ASCII bytes, leading control bytes, and a head never
// ended by a blank line. None may end the flow or stop the server from taking a later callback.
void TestSocialLoginBridge::hugeAndMalformedQueries() {
    Attempt attempt;
    const QString state = attempt.state;
    const quint16 port = attempt.port;

    // Raw request lines a browser would never send: the server must survive them all.
    const QList<QByteArray> raw = {
        "GET /?" + QByteArray(2 * 1024 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /?state=%%%&&&==& HTTP/1.1\r\nHost: x\r\n\r\n",
        "BREW /?\xff\xfe HTTP/1.1\r\n\r\n",
        "\x00\x01\x02 garbage\r\n\r\n",
        "GET /?state=" + state.toLatin1() + "%00&data=%7B HTTP/1.1\r\n",
    };
    for (const QByteArray& request : raw) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(request);
        QTest::qWait(100);
        socket.abort();
    }
    QTest::qWait(50);
    QVERIFY(!attempt.finished);

    // A large but well-formed callback still counts.
    const QString big = QString(60 * 1024, QLatin1Char('x'));
    const Answer answer =
        attempt.send("state=STATE&data=" + percent(R"({"idToken":")" + big + R"("})"));
    QCOMPARE(answer.status, 200);
    const Outcome outcome = attempt.outcome();
    // Only the sizes are compared, so a failure does not print 60 KB.
    QCOMPARE(outcome->value(QStringLiteral("idToken")).toString().size(), big.size());
}

// The expected status lines are 414 for an oversized address, 431 for oversized headers, and 400
// for a missing version or a blank inside the method.
void TestSocialLoginBridge::oversizedAndMalformedRequestsGetAnErrorStatus_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qsizetype>("padding");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("64 MB request address")
        << QByteArray("GET /?state=STATE&data=") << qsizetype(64 * 1024 * 1024)
        << QByteArray(" HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 414 URI Too Long");
    QTest::newRow("1 MB of headers")
        << QByteArray("GET /?state=STATE&error=x HTTP/1.1\r\nX-Pad: ") << qsizetype(1024 * 1024)
        << QByteArray("\r\n\r\n") << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    QTest::newRow("no version") << QByteArray("GET /?state=STATE&error=x") << qsizetype(0)
                                << QByteArray("\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("blank in the method")
        << QByteArray("G T /?error=x HTTP/1.1") << qsizetype(0) << QByteArray("\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
}

// The client writes from a thread of its own, so the server's thread keeps its event loop while
// the request arrives, as it would with a browser.
void TestSocialLoginBridge::oversizedAndMalformedRequestsGetAnErrorStatus() {
    QFETCH(QByteArray, head);
    QFETCH(qsizetype, padding);
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, statusLine);
    Attempt attempt;
    head.replace("STATE", attempt.state.toLatin1());
    QByteArray received;
    std::atomic<bool> finished = false;
    // The client writes the head, then the padding in 1 MB chunks, waiting for each chunk to
    // drain. It stops early once the server has closed the connection, then sends the tail and
    // reads until it has a full status line or 5 s pass.
    std::thread client([&]() {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), attempt.port);
        if (socket.waitForConnected(5000)) {
            socket.write(head);
            const QByteArray chunk(1024 * 1024, 'a');
            for (qsizetype sent = 0; sent < padding && socket.state() == QTcpSocket::ConnectedState;
                 sent += chunk.size()) {
                socket.write(chunk.first(std::min(chunk.size(), padding - sent)));
                while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
                }
            }
            socket.write(tail);
            socket.waitForBytesWritten(5000);
            // The answer may have come while the request was still being written.
            received = socket.readAll();
            while (!received.contains("\r\n") && socket.waitForReadyRead(5000)) {
                received += socket.readAll();
            }
        }
        finished = true;
    });
    // QTRY_VERIFY keeps this thread's event loop turning while it waits, which the server needs in
    // order to read and answer. A plain join here would freeze the server.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    client.join();
    // Only the first line of the answer is compared, so headers and body may vary.
    QCOMPARE(received.left(received.indexOf("\r\n")), statusLine);
    // The refused request decided nothing; a proper callback still does.
    QVERIFY(!attempt.finished);
    attempt.send("state=STATE&data=" + percent(R"({"idToken":"t"})"));
    QCOMPARE(Json::write(*attempt.outcome()), QStringLiteral(R"({"idToken":"t"})"));
}

// parseHead fills method and target only for a complete head, and leaves them empty when the head
// is incomplete or malformed. Bare line feeds and HTTP/1.0 are accepted. Another protocol name, a
// control byte in the target, an empty target or bytes before the method make the head malformed.
void TestSocialLoginBridge::requestHeads_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("head");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    const int complete = int(LoopbackHttpServer::Head::complete);
    const int incomplete = int(LoopbackHttpServer::Head::incomplete);
    const int malformed = int(LoopbackHttpServer::Head::malformed);
    QTest::newRow("browser request") << QByteArray("GET /?a=1 HTTP/1.1\r\nHost: x\r\n\r\n")
                                     << complete << QByteArray("GET") << QByteArray("/?a=1");
    QTest::newRow("bare line feeds")
        << QByteArray("HEAD /x HTTP/1.0\n\n") << complete << QByteArray("HEAD") << QByteArray("/x");
    QTest::newRow("head not ended") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << incomplete
                                    << QByteArray() << QByteArray();
    QTest::newRow("nothing yet") << QByteArray() << incomplete << QByteArray() << QByteArray();
    QTest::newRow("other protocol")
        << QByteArray("GET / SPDY/3\r\n\r\n") << malformed << QByteArray() << QByteArray();
    QTest::newRow("control byte in the address")
        << QByteArray("GET /\x01 HTTP/1.1\r\n\r\n") << malformed << QByteArray() << QByteArray();
    QTest::newRow("no address") << QByteArray("GET  HTTP/1.1\r\n\r\n") << malformed << QByteArray()
                                << QByteArray();
    QTest::newRow("bytes before the method")
        << QByteArray("\x7fGET / HTTP/1.1\r\n\r\n") << malformed << QByteArray() << QByteArray();
}

void TestSocialLoginBridge::requestHeads() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, head);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    // A default request shows which fields parseHead filled and which it left untouched.
    LoopbackHttpServer::Request request;
    QCOMPARE(int(LoopbackHttpServer::parseHead(bytes, &request)), head);
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
}

void TestSocialLoginBridge::browserThatDoesNotStart_data() {
    QTest::addColumn<bool>("registered");
    QTest::newRow("opener reports failure") << true;
    QTest::newRow("no opener at all") << false;
}

void TestSocialLoginBridge::browserThatDoesNotStart() {
    QFETCH(bool, registered);
    TestEnv env;
    RecordingUrlOpener* opener = nullptr;
    if (registered) {
        // false makes the opener report that the browser did not start. The other row registers no
        // opener at all.
        opener = new RecordingUrlOpener(false);
        Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    }
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = awaitTask(openSocialLoginDesktop(QStringLiteral("google")));
    QVERIFY(!outcome);
    // Under 5 s shows the flow gave up on the failed start instead of waiting for a callback.
    QVERIFY(clock.elapsed() < 5000);
    if (opener) {
        const quint16 port = queryOf(opener->opened().first()).queryItemValue("port").toUShort();
        // The 20 ms wait gives the server time to close before the port is tried.
        QTest::qWait(20);
        QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), port));
    }
}

void TestSocialLoginBridge::timesOutToNone() {
    // 600 ms of scaled timeout. 550 ms as the lower bound leaves room for timer slack.
    TestEnv env(0.002); // 300 s become 600 ms
    auto* opener = new RecordingUrlOpener;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = awaitTask(openSocialLoginDesktop(QStringLiteral("google")));
    QVERIFY(!outcome);
    QVERIFY2(clock.elapsed() >= 550, qPrintable(QString::number(clock.elapsed())));
    const quint16 port = queryOf(opener->opened().first()).queryItemValue("port").toUShort();
    QTest::qWait(20);
    QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), port));
}

// An idle connection that never sent a request must be closed once the flow has ended, within 3 s.
void TestSocialLoginBridge::cleanUpDropsOpenConnections() {
    Attempt attempt;
    QTcpSocket idle; // a browser's spare connection that never sends a request
    idle.connectToHost(QStringLiteral("127.0.0.1"), attempt.port);
    QVERIFY(idle.waitForConnected(2000));
    QTest::qWait(20);
    attempt.send(QStringLiteral("state=STATE&error=x"));
    attempt.outcome();
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 3000);
}

void TestSocialLoginBridge::anUnfinishedHeadIsDropped() {
    Attempt attempt;
    QTcpSocket stalled;
    stalled.connectToHost(QStringLiteral("127.0.0.1"), attempt.port);
    QVERIFY(stalled.waitForConnected(2000));
    // The head has the right state and data but never ends with a blank line. The server drops the
    // connection within 30 s, and the half-sent callback does not count.
    stalled.write("GET /?state=" + attempt.state.toLatin1() + "&data=%7B%7D HTTP/1.1\r\nHost: x");
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::UnconnectedState, 30000);
    QVERIFY(!attempt.finished);
    attempt.send("state=STATE&data=" + percent(R"({"idToken":"t"})"));
    QCOMPARE(Json::write(*attempt.outcome()), QStringLiteral(R"({"idToken":"t"})"));
}

// 700 connections exceed the 512-descriptor limit set in the test. "again" makes the helper
// reconnect each dropped connection at once. The third row keeps each connection 100 bytes under
// maxRequestBytes, so no request is refused for its size.
void TestSocialLoginBridge::theCallbackGetsThroughAFlood_data() {
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("again");
    QTest::newRow("more connections than descriptors") << 700 << 100 << false;
    QTest::newRow("dropped ones come back at once") << 64 << 100 << true;
    QTest::newRow("each holding nearly the head's limit")
        << 40 << int(LoopbackHttpServer::maxRequestBytes - 100) << false;
}

// Another local program holds connections open with requests it never finishes. The sign-in
// keeps a handful of them, so its descriptors and memory stay bounded, and the browser's real
// callback still gets through.
void TestSocialLoginBridge::theCallbackGetsThroughAFlood() {
    QFETCH(int, connections);
    QFETCH(int, bytes);
    QFETCH(bool, again);
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // The soft limit is lowered to at most 512. The scope guard restores it however the case ends,
    // including after a failing QCOMPARE returns early.
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, 512);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto restore = qScopeGuard([before] { setrlimit(RLIMIT_NOFILE, &before); });

    Attempt attempt;
    // Taken after the attempt has started, so the server's own listening descriptor is in the
    // baseline.
    const qsizetype idle = openDescriptors();
    Flood flood(attempt.port, connections, bytes, again);
    QTRY_VERIFY_WITH_TIMEOUT(flood.flooding(), 60000);
    QVERIFY(flood.process.state() == QProcess::Running);
    // A handful of connections, and the pipes to the flooding program.
    QVERIFY2(openDescriptors() - idle <= LoopbackHttpServer::maxConnections + 8,
             qPrintable(QString::number(openDescriptors() - idle)));
    QVERIFY(!attempt.finished);

    const Answer answer = attempt.send("state=STATE&data=" + percent(R"({"idToken":"t"})"));
    QCOMPARE(answer.status, 200);
    QVERIFY(QString::fromUtf8(answer.body).contains(englishDone));
    QCOMPARE(Json::write(*attempt.outcome()), QStringLiteral(R"({"idToken":"t"})"));
    // The flood is still running when the callback gets through, so the server did not have to
    // wait for the flood to end.
    QVERIFY(flood.process.state() == QProcess::Running);
}

void TestSocialLoginBridge::headlessChromiumRoundTrip_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("token") << "token"
                           << R"({"idToken":"chromium-token"})";
    QTest::newRow("token through a flood") << "flood"
                                           << R"({"idToken":"chromium-token"})";
    // The browser is refused; the callback with the right state still counts.
    QTest::newRow("wrong state, then the right one") << "wrong-state"
                                                     << R"({"idToken":"later-token"})";
    QTest::newRow("provider error") << "error"
                                    << R"({"_diag":"provider: popup_closed"})";
    QTest::newRow("not JSON") << "not-json"
                              << R"({"_diag":"json-parse-fail"})";
}

void TestSocialLoginBridge::headlessChromiumRoundTrip() {
    QFETCH(QString, mode);
    QFETCH(QString, outcome);
    // A missing browser fails the case instead of skipping it.
    if (!QFile::exists(HeadlessBrowser::program())) {
        QFAIL("chromium is not installed (scripts/setup installs it)");
    }
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    // The stand-in bridge page sends the browser on to the loopback port at once.
    backend.on("GET", QStringLiteral("/admin/social-login-bridge.html"),
               [mode](const RecordedRequest& request) {
                   const QString port = request.queryValue(QStringLiteral("port")).value_or("");
                   QString state = request.queryValue(QStringLiteral("state")).value_or("");
                   QString rest = "&data=" + percent(R"({"idToken":"chromium-token"})");
                   if (mode == "wrong-state") {
                       // A well-formed state that is not the attempt's own.
                       state = QStringLiteral("ffffffffffffffff");
                   } else if (mode == "error") {
                       rest = QStringLiteral("&error=popup_closed");
                   } else if (mode == "not-json") {
                       rest = QStringLiteral("&data=%7Bnope");
                   }
                   FakeReply reply;
                   reply.status = 302;
                   reply.headers.append(
                       {"Location", QStringLiteral("http://127.0.0.1:%1/callback?state=%2%3")
                                        .arg(port, state, rest)
                                        .toUtf8()});
                   return reply;
               });
    // The browser starts once the loopback port is known, so that a flood can come first.
    auto* opener = new RecordingUrlOpener;
    // The opener is held, so the test, not the opener, opens the browser, and a flood can start
    // first once the port is known. release lets the flow go on after the browser has opened the
    // page.
    opener->hold();
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    QCoro::Task<Outcome> flow = openSocialLoginDesktop(QStringLiteral("google"));
    QVERIFY(opener->waitForOpen());
    const QUrl bridge = opener->opened().first();
    std::optional<Flood> flood;
    if (mode == "flood") {
        flood.emplace(queryOf(bridge).queryItemValue("port").toUShort(), 64, 100, true);
        QTRY_VERIFY_WITH_TIMEOUT(flood->flooding(), 60000);
    }
    HeadlessBrowser browser;
    QVERIFY(awaitTask(browser.openUrl(bridge)));
    opener->release();
    const QString dom = browser.waitForDom();
    // The bridge page is fetched exactly once, so the browser followed a single redirect.
    QCOMPARE(backend.requests("GET", QStringLiteral("/admin/social-login-bridge.html")).size(), 1);
    if (mode == "wrong-state") {
        // The refused browser must not see the done page. The test then sends the callback with
        // the right state itself, and that callback decides the outcome.
        QVERIFY2(!dom.contains(englishDone), qPrintable(dom));
        const QString state = queryOf(bridge).queryItemValue("state");
        const Answer answer = get(callback(
            bridge, "state=" + state + "&data=" + percent(R"({"idToken":"later-token"})")));
        QCOMPARE(answer.status, 200);
    } else {
        QVERIFY2(dom.contains(englishDone), qPrintable(dom));
    }
    const Outcome result = awaitTask(std::move(flow));
    QVERIFY(result);
    QCOMPARE(Json::write(*result), outcome);
}

QTEST_MAIN(TestSocialLoginBridge)
#include "tst_social_login_bridge.moc"
