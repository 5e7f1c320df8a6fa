/*
 * Tests the push-token registration call and the sync that follows sign-in, using data-driven
 * QtTest rows. Each row runs against a FakeBackend set as the API host and a TestEnv that captures
 * console lines, settings and secure values. registerFcmToken rows map a backend reply to the
 * awaited boolean and to at most one console line. syncAfterLogin rows vary whether push messaging
 * reports an initialised app and what is stored under "fcm_token", then check the request count,
 * the "fcm_token_synced" setting and the exact console lines. Every test that can log also checks
 * that no console line contains the token.
 */
#include "core/api_service.h"
#include "core/firebase_messaging_background_handler.h"
#include "core/notification_service.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "platform/push_messaging.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QTest>

using namespace std::chrono_literals;

// The push-token request and the sync after sign-in, against the stand-in backend.
class TestNotificationService : public QObject {
    Q_OBJECT

private slots:
    void registerFcmToken_data();
    void registerFcmToken();
    void registerSendsTheForm();
    void syncAfterLogin_data();
    void syncAfterLogin();
    void backgroundMessageIsLogged();
};

namespace {
// Each row registers its reply on this path, and syncAfterLogin counts requests on it. If the
// service posts elsewhere, every row that expects a request fails.
const QString tokenPath = QStringLiteral("/api/profile/updateGcmId/json/");
// The '+' and '/' let registerSendsTheForm check percent-encoding of the body. The capitals
// "TOKEN" are what checkNoTokenIn searches for in log lines.
const QString token = QStringLiteral("push+TOKEN/1");

// Registered only by syncAfterLogin rows with pushUp set. Without it, those rows expect no request
// and no synced flag.
class UpPushMessaging : public PushMessaging {
public:
    bool hasInitialisedApp() const override { return true; }
};

// The search is case-sensitive and looks for the upper-case part of token. This catches the raw
// token appearing inside any log line.
void checkNoTokenIn(const QStringList& lines) {
    for (const QString& line : lines) {
        QVERIFY2(!line.contains("TOKEN"), qPrintable(line));
    }
}
} // namespace

void TestNotificationService::registerFcmToken_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("accepted");
    // A value ending in ": " is matched as a prefix only, because these rows do not fix the error
    // text that follows it. Any other value must equal the line exactly.
    QTest::addColumn<QString>("line"); // the one console line, or empty for none
    const QString error = "[FCM] registerFcmToken error: ";
    // The rows from "ok" to "result true" show that "ok", "Success" and "OK" are accepted whatever
    // their case. A trailing blank, a missing key or a non-string result refuses without logging
    // anything.
    QTest::newRow("ok") << FakeReply::json(R"({"result":"ok"})") << true << "";
    QTest::newRow("Success") << FakeReply::json(R"({"result":"Success"})") << true << "";
    QTest::newRow("OK in capitals")
        << FakeReply::json(R"({"result":"OK","feedback":"x"})") << true << "";
    QTest::newRow("other result") << FakeReply::json(R"({"result":"pending"})") << false << "";
    QTest::newRow("ok with a blank") << FakeReply::json(R"({"result":"ok "})") << false << "";
    QTest::newRow("no result") << FakeReply::json("{}") << false << "";
    QTest::newRow("result true") << FakeReply::json(R"({"result":true})") << false << "";
    // A "ko" result logs its feedback text after the error prefix, for example "[FCM]
    // registerFcmToken error: Not signed in".
    QTest::newRow("ko") << FakeReply::json(R"({"result":"ko","feedback":"Not signed in"})") << false
                        << error + "Not signed in";
    // The status is checked before the body, so an "ok" body with status 500 is still refused. It
    // logs the status line instead of the error prefix.
    QTest::newRow("status 500") << FakeReply::json(R"({"result":"ok"})", 500) << false
                                << "[FCM] registerFcmToken: unexpected status 500";
    QTest::newRow("redirect") << FakeReply::json("", 302) << false
                              << "[FCM] registerFcmToken: unexpected status 302";
    // A top-level JSON array is refused with its own message, even though its element carries
    // "ok".
    QTest::newRow("JSON list") << FakeReply::json(R"([{"result":"ok"}])") << false
                               << error + "The reply is not a JSON object";
    // This row and the next two log only the error prefix, so they are matched with startsWith.
    QTest::newRow("not JSON") << FakeReply::withType("text/html", "<p>ok</p>") << false << error;
    QTest::newRow("connection closed") << FakeReply::closeWithoutReply() << false << error;
    QTest::newRow("time-out (30 s scaled)") << FakeReply::neverAnswer() << false << error;
}

void TestNotificationService::registerFcmToken() {
    QFETCH(FakeReply, reply);
    QFETCH(bool, accepted);
    QFETCH(QString, line);
    TestEnv env(0.01);
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("POST", tokenPath, reply);
    QCOMPARE(awaitTask(ApiService::registerFcmToken(token)), accepted);
    if (line.isEmpty()) {
        QVERIFY(env.console.isEmpty());
    } else {
        QCOMPARE(env.console.size(), 1);
        // A single console line is required in either case. The ternary picks prefix or exact
        // comparison from the row's trailing ": ".
        QVERIFY2(line.endsWith(": ") ? env.console.first().startsWith(line)
                                     : env.console.first() == line,
                 qPrintable(env.console.first()));
    }
    // This runs for failing rows too, so error messages must not echo the token.
    checkNoTokenIn(env.console);
}

void TestNotificationService::registerSendsTheForm() {
    TestEnv env;
    // user_id and login_key are set before the call. The checks below show that only the login key
    // reaches the request, as the LKEY header, and that the body carries no user id.
    env.settings().setInt("user_id", 4);
    env.secure().values.insert("login_key", "lk-4");
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("POST", tokenPath, FakeReply::json(R"({"result":"ok"})"));
    QVERIFY(awaitTask(ApiService::registerFcmToken(token)));
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, tokenPath);
    // Worked example: "push+TOKEN/1" is sent with '+' as %2B and '/' as %2F, followed by a fixed
    // platform field.
    QCOMPARE(request.body, QByteArray("gcmid=push%2BTOKEN%2F1&platform=android"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("LKEY"), QByteArray("lk-4"));
}

void TestNotificationService::syncAfterLogin_data() {
    QTest::addColumn<bool>("pushUp");
    // "damaged" stores a boolean under the token key, to test a stored value of the wrong type.
    QTest::addColumn<QString>("stored"); // "token", "none" or "damaged"
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sent");
    // An empty optional means fcm_token_synced was never written. true or false means the sync
    // wrote that value.
    QTest::addColumn<std::optional<bool>>("synced");
    QTest::addColumn<QStringList>("lines");
    const QString retry = "[FCM] Token sync failed – will retry on next launch";
    // With push messaging not initialised, nothing is sent, logged or flagged, even though a token
    // is stored.
    QTest::newRow("push messaging not up (this edition)")
        << false << "token" << 200 << false << std::optional<bool>() << QStringList();
    QTest::newRow("no token") << true << "none" << 200 << false << std::optional<bool>()
                              << QStringList();
    QTest::newRow("accepted") << true << "token" << 200 << true << std::optional<bool>(true)
                              << QStringList{"[FCM] Token synced to backend ✅"};
    // A refused sync logs two lines in order: the status line from registerFcmToken, then the
    // retry line. It also writes fcm_token_synced as false.
    QTest::newRow("refused") << true << "token" << 503 << true << std::optional<bool>(false)
                             << QStringList{"[FCM] registerFcmToken: unexpected status 503", retry};
    // A wrongly typed stored token sends nothing and leaves the flag unset. It still logs the
    // retry line.
    QTest::newRow("stored token of another type")
        << true << "damaged" << 200 << false << std::optional<bool>() << QStringList{retry};
}

void TestNotificationService::syncAfterLogin() {
    QFETCH(bool, pushUp);
    QFETCH(QString, stored);
    QFETCH(int, status);
    QFETCH(bool, sent);
    QFETCH(std::optional<bool>, synced);
    QFETCH(QStringList, lines);
    TestEnv env;
    if (pushUp) {
        // The push-messaging object must be installed before syncAfterLogin runs, since the sync
        // reads it from the registry.
        Registry::instance().setPushMessaging(std::make_unique<UpPushMessaging>());
    }
    if (stored == "token") {
        env.settings().setString("fcm_token", token);
    } else if (stored == "damaged") {
        // setBool puts a boolean where the service expects a string token.
        env.settings().setBool("fcm_token", true);
    }
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("POST", tokenPath, FakeReply::json(R"({"result":"ok"})", status));
    // The task's result is discarded. The outcome is judged only from the requests seen, the
    // settings and the console.
    awaitTask(NotificationService::instance().syncAfterLogin());
    QCOMPARE(backend.requests("POST", tokenPath).size(), sent ? 1 : 0);
    if (sent) {
        // The first form field holds the token. Comparing the decoded value against token checks
        // that the encoding round-trips.
        QCOMPARE(backend.lastRequest().form().value(0).second, token);
    }
    QCOMPARE(env.settings().getBool("fcm_token_synced"), synced);
    if (stored == "token") {
        // The stored token is unchanged after the sync, whether the backend accepted it or not.
        QCOMPARE(env.settings().getString("fcm_token"), token);
    }
    QCOMPARE(env.console, lines);
    checkNoTokenIn(env.console);
}

void TestNotificationService::backgroundMessageIsLogged() {
    TestEnv env;
    // The message id passed in appears verbatim after the "[FCM] Background message: " prefix.
    awaitTask(firebaseMessagingBackgroundHandler({QStringLiteral("0:1765:abc")}));
    QCOMPARE(env.console, QStringList{"[FCM] Background message: 0:1765:abc"});
}

QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
