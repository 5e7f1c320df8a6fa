/*
 * Qt Test suite for `AuthApiService` and `SocialAuthService`, run against local `FakeBackend`
 * servers that stand in as the API and profile hosts. Each test builds its own `TestEnv` and
 * backends, and `awaitTask` drives a coroutine to completion. The tests check the shape of
 * sign-in, sign-up and recovery requests, and how replies are parsed into results. They also check
 * that session secrets go to the secure store and not to settings or console lines. Further tests
 * cover refused redirects, social callback diagnostics, sign-out tolerance of provider errors, and
 * a full Google flow through headless Chromium.
 */
#include "auth/auth_api_service.h"
#include "auth/social_auth_service.h"
#include "core/registry.h"
#include "core/session_manager.h"
#include "platform/provider_sign_out.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/headless_browser.h"
#include "support/test_env.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

namespace {

// These are the endpoints the fake API host is told to answer; recorded requests are matched
// against them.
const QString loginPath = QStringLiteral("/api/login/auth/json");
const QString registerPath = QStringLiteral("/api/user/register/json");
const QString recoverPath = QStringLiteral("/api/user/recoverPassword/json");

// Percent-encodes a JSON snippet so it can go into a callback URL's query as the `data` value.
QString percent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Fills only the two fields the sign-in tests need; the rest of `LoginArgs` keeps its defaults.
LoginArgs credentials(const QString& username, const QString& password) {
    LoginArgs args;
    args.username = username;
    args.password = password;
    return args;
}

// A provider sign-out whose two calls each count themselves and then throw. `identity` decides
// what `identityServiceInitialised` reports, and that steers which call the service makes.
class FailingProviderSignOut : public ProviderSignOut {
public:
    explicit FailingProviderSignOut(bool identity) : _identity(identity) {}
    bool identityServiceInitialised() const override { return _identity; }
    QCoro::Task<void> identitySignOut() override {
        ++identityCalls;
        throw AppError(QStringLiteral("identity down"));
        // The unreachable `co_return` turns the body into a coroutine. The exception is therefore
        // held in the task and thrown when the task is awaited, not when the method is called.
        co_return;
    }
    QCoro::Task<void> facebookLogOut() override {
        ++facebookCalls;
        throw AppError(QStringLiteral("facebook down"));
        co_return;
    }
    int identityCalls = 0;
    int facebookCalls = 0;

private:
    bool _identity;
};

} // namespace

class TestAuthApiService : public QObject {
    Q_OBJECT
private slots:
    void customSignInRequest();
    void googleAndFacebookRequests();
    void registerAndRecoveryRequests();
    void parsesReplies_data();
    void parsesReplies();
    void recovery_data();
    void recovery();
    void networkFailuresBecomeResults();
    void signInRewritesWrongTypedSession();
    void redirectedSignInReachesNoOtherHost_data();
    void redirectedSignInReachesNoOtherHost();
    void providerToText();
    void socialDiagnostics_data();
    void socialDiagnostics();
    void appleNeverOpensABrowser();
    void signOutSwallowsProviderFailures();
    void googleSignInThroughChromium();
};

void TestAuthApiService::customSignInRequest() {
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    // The reply carries both session fields, so this sign-in gets stored.
    backend.on("POST", loginPath,
               FakeReply::json(R"({"result":"ok","uid":7,"login_key":"LK-secret"})"));
    env.settings().setString(QStringLiteral("fcm_token"), QStringLiteral("push-1"));
    const LoginResult result = awaitTask(AuthApiService::login(
        LoginProvider::custom, credentials(QStringLiteral("ann"), QStringLiteral("p@ss wörd"))));
    // A success carries an empty message.
    QVERIFY(result.success);
    QCOMPARE(result.message, QString());
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, loginPath);
    // Credentials go in headers with an empty body. The non-ASCII password must come back intact
    // from the header's UTF-8 bytes.
    QVERIFY(request.body.isEmpty());
    QCOMPARE(request.header("USERNAME"), QByteArray("ann"));
    QCOMPARE(QString::fromUtf8(request.header("PASSWORD")), QStringLiteral("p@ss wörd"));
    // Only the URL and status lines are logged, with no credentials and no key.
    QCOMPARE(env.console,
             (QStringList{QStringLiteral("🔐 LOGIN URL: ") + backend.url(loginPath).toString(),
                          QStringLiteral("🔐 LOGIN STATUS: 200")}));
    // The session: the key in the secure store only.
    const SessionRecord session = awaitTask(SessionManager::getSession());
    QCOMPARE(session.userId, std::optional<qint64>(7));
    QCOMPARE(session.loginKey, std::optional<QString>("LK-secret"));
    QVERIFY(!env.settings().contains(QStringLiteral("login_key")));
    // Scanning the settings file's raw bytes catches the key under any name, not only `login_key`.
    QFile file(env.settings().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("LK-secret"));
    // This edition has no push messaging: the token sync leaves everything as it was.
    QCOMPARE(env.settings().getString(QStringLiteral("fcm_token")).value_or("none"),
             QStringLiteral("push-1"));
    QVERIFY(!env.settings().contains(QStringLiteral("fcm_token_synced")));
    QVERIFY(backend.requests("POST", QStringLiteral("/api/profile/updateGcmId/json/")).isEmpty());

    // Absent credentials are not sent at all.
    awaitTask(AuthApiService::login(LoginProvider::custom));
    // With default arguments the headers are left out entirely rather than sent empty.
    QVERIFY(!backend.lastRequest().hasHeader("USERNAME"));
    QVERIFY(!backend.lastRequest().hasHeader("PASSWORD"));
}

void TestAuthApiService::googleAndFacebookRequests() {
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    backend.on("POST", registerPath, FakeReply::json(R"({"result":"ok"})"));
    LoginArgs google;
    google.googleToken = QStringLiteral("eyJ.a-b_c.d+e/f=");
    // The Google exchange goes to the register endpoint, not to login.
    QVERIFY(awaitTask(AuthApiService::login(LoginProvider::google, google)).success);
    RecordedRequest request = backend.lastRequest();
    // The token appears unescaped in the query, with `+`, `/` and `=` kept. It appears again as
    // the third form field, after the `google` and `android` flags.
    QCOMPARE(
        request.target,
        QByteArray("/api/user/register/json?id_token=eyJ.a-b_c.d+e/f=&google=true&android=true"));
    QCOMPARE(request.form(),
             (TextPairs{{"google", "true"}, {"android", "true"}, {"idToken", "eyJ.a-b_c.d+e/f="}}));
    QCOMPARE(env.console.first(),
             QStringLiteral("🔐 LOGIN URL: ") + backend.url(registerPath).toString());
    // No console line may carry the token, checked through its `eyJ` prefix.
    QVERIFY(!env.console.join(u'\n').contains(QStringLiteral("eyJ")));

    LoginArgs facebook;
    facebook.fbAccessToken = QStringLiteral("FB token");
    facebook.email = QStringLiteral("a@b.example");
    QVERIFY(awaitTask(AuthApiService::login(LoginProvider::facebook, facebook)).success);
    request = backend.lastRequest();
    // Facebook sends no query string, and the email field is dropped once the optional is reset.
    QCOMPARE(request.target, QByteArray("/api/user/register/json"));
    QCOMPARE(request.form(), (TextPairs{{"email", "a@b.example"}, {"access_token", "FB token"}}));
    facebook.email.reset();
    awaitTask(AuthApiService::login(LoginProvider::facebook, facebook));
    QCOMPARE(backend.lastRequest().form(), (TextPairs{{"access_token", "FB token"}}));
}

void TestAuthApiService::registerAndRecoveryRequests() {
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    backend.on("POST", registerPath,
               FakeReply::json(R"({"result":"ok","uid":"42","login_key":"k"})"));
    backend.on("POST", recoverPath, FakeReply::json(R"({"result":"ok","feedback":"sent"})"));
    env.settings().setString(QStringLiteral("fcm_token"), QStringLiteral("push-1"));
    const LoginResult made = awaitTask(AuthApiService::registerAccount(
        QStringLiteral("e@x.example"), QStringLiteral(" pw "), QStringLiteral("user")));
    QVERIFY(made.success);
    // The password goes as typed, surrounding blanks included, and the form order is email,
    // username, password.
    QCOMPARE(backend.lastRequest().form(),
             (TextPairs{{"email", "e@x.example"}, {"username", "user"}, {"password", " pw "}}));
    QVERIFY(env.console.isEmpty()); // registration writes no lines
    // The text uid "42" is stored as the number 42.
    QCOMPARE(awaitTask(SessionManager::getSession()).userId, std::optional<qint64>(42));
    // No push messaging in this edition: the token sync after sign-up does nothing either.
    QVERIFY(backend.requests("POST", QStringLiteral("/api/profile/updateGcmId/json/")).isEmpty());
    QVERIFY(!env.settings().contains(QStringLiteral("fcm_token_synced")));

    const LoginResult recovered = awaitTask(AuthApiService::recoverPassword("e@x.example"));
    QVERIFY(recovered.success);
    // Recovery hands the server's `feedback` back as the result message.
    QCOMPARE(recovered.message, QStringLiteral("sent"));
    QCOMPARE(backend.lastRequest().path, recoverPath);
    QCOMPARE(backend.lastRequest().form(), (TextPairs{{"email", "e@x.example"}}));
}

// Each row gives an HTTP status, a content type and a body for the login reply. It then gives the
// expected success flag, the expected message, and whether a session is saved.
void TestAuthApiService::parsesReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("saved");
    const QByteArray json = "application/json";
    QTest::newRow("ok with text uid")
        << 200 << json << QByteArray(R"({"result":"ok","uid":"42","login_key":"k"})") << true << ""
        << true;
    QTest::newRow("ok with number uid and extras")
        << 200 << json
        << QByteArray(
               R"({"result":"ok","uid":42,"login_key":"k","access_token":"AT","email":"e","photo":"p"})")
        << true << "" << true;
    // A success reply missing either session field still counts as success but stores nothing. The
    // same holds for a uid that is not a number.
    QTest::newRow("ok without uid")
        << 200 << json << QByteArray(R"({"result":"ok","login_key":"k"})") << true << "" << false;
    QTest::newRow("ok without login key")
        << 200 << json << QByteArray(R"({"result":"ok","uid":1})") << true << "" << false;
    QTest::newRow("ok with uid not a number")
        << 200 << json << QByteArray(R"({"result":"ok","uid":"x1","login_key":"k"})") << true << ""
        << false;
    // A numeric login key is accepted and saved.
    QTest::newRow("ok with a number login key")
        << 200 << json << QByteArray(R"({"result":"ok","uid":3,"login_key":12345})") << true << ""
        << true;
    // On `ko` the message is the server's feedback.
    QTest::newRow("ko") << 200 << json
                        << QByteArray(R"({"result":"ko","feedback":"Wrong password"})") << false
                        << "Wrong password" << false;
    // Any other result falls back to `error`, and without that to a fixed "Invalid credentials".
    // With no result key at all, `error` wins over `message`.
    QTest::newRow("other result, nothing said")
        << 200 << json << QByteArray(R"({"result":"maybe"})") << false << "Invalid credentials"
        << false;
    QTest::newRow("other result, error only")
        << 200 << json << QByteArray(R"({"result":"no","error":"Locked"})") << false << "Locked"
        << false;
    QTest::newRow("other result, message and error")
        << 200 << json << QByteArray(R"({"message":"M","error":"E"})") << false << "E" << false;
    // A feedback object is turned into text in `{key: value}` form.
    QTest::newRow("other result, feedback object")
        << 200 << json << QByteArray(R"({"result":"x","feedback":{"a":1}})") << false << "{a: 1}"
        << false;
    // The result is matched case-sensitively, so "OK" is not a success.
    QTest::newRow("result OK in capitals")
        << 200 << json << QByteArray(R"({"result":"OK","uid":1,"login_key":"k"})") << false
        << "Invalid credentials" << false;
    // A 200 reply whose body is not a JSON object gives "Failed to parse response". That covers
    // HTML, an empty body, a list, a bare number and broken UTF-8.
    QTest::newRow("200 HTML") << 200 << QByteArray("text/html")
                              << QByteArray("<html><body>Oops</body></html>") << false
                              << "Failed to parse response" << false;
    QTest::newRow("200 empty") << 200 << json << QByteArray() << false << "Failed to parse response"
                               << false;
    QTest::newRow("200 JSON list") << 200 << json << QByteArray(R"([{"result":"ok"}])") << false
                                   << "Failed to parse response" << false;
    QTest::newRow("200 JSON number")
        << 200 << json << QByteArray("4") << false << "Failed to parse response" << false;
    QTest::newRow("200 bad UTF-8") << 200 << json << QByteArray("{\"result\":\"ok\xff\"}") << false
                                   << "Failed to parse response" << false;
    // For any other status, a non-empty `feedback` becomes the message. Otherwise the message is
    // "Server error" with the code, even when the body itself says ok.
    QTest::newRow("503 not JSON") << 503 << QByteArray("text/plain")
                                  << QByteArray("Service Unavailable") << false
                                  << "Server error: 503" << false;
    QTest::newRow("401 with feedback") << 401 << json << QByteArray(R"({"feedback":"Not allowed"})")
                                       << false << "Not allowed" << false;
    QTest::newRow("401 empty feedback")
        << 401 << json << QByteArray(R"({"feedback":""})") << false << "Server error: 401" << false;
    QTest::newRow("500 list") << 500 << json << QByteArray("[1]") << false << "Server error: 500"
                              << false;
    QTest::newRow("500 ok") << 500 << json
                            << QByteArray(R"({"result":"ok","uid":1,"login_key":"k"})") << false
                            << "Server error: 500" << false;
}

void TestAuthApiService::parsesReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(bool, saved);
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    backend.on("POST", loginPath, FakeReply::withType(contentType, body, status));
    const LoginResult result = awaitTask(AuthApiService::login(
        LoginProvider::custom, credentials(QStringLiteral("u"), QStringLiteral("p"))));
    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
    QCOMPARE(awaitTask(SessionManager::isSignedIn()), saved);
    // Only the `ko` row expects no console lines. Every other row, failures included, expects the
    // URL and status lines.
    QCOMPARE(env.console.size(), message == QLatin1String("Wrong password") ? 0 : 2);
    // Of the saved rows, only the one with extras contains `AT`. Its token, email and photo must
    // reach the session, while the token stays out of plain settings.
    if (saved && body.contains("AT")) {
        const SessionRecord session = awaitTask(SessionManager::getSession());
        QCOMPARE(session.accessToken, std::optional<QString>("AT"));
        QCOMPARE(session.email, std::optional<QString>("e"));
        QCOMPARE(session.photo, std::optional<QString>("p"));
        QVERIFY(!env.settings().contains(QStringLiteral("access_token")));
    }
}

void TestAuthApiService::recovery_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::newRow("ok with feedback")
        << 200 << QByteArray(R"({"result":"ok","feedback":"Sent"})") << true << "Sent";
    QTest::newRow("ok without feedback") << 200 << QByteArray(R"({"result":"ok"})") << true << "";
    QTest::newRow("ko") << 200 << QByteArray(R"({"result":"ko","feedback":"Unknown e-mail"})")
                        << false << "Unknown e-mail";
    // A ko body's feedback is reported even on a 404 status.
    QTest::newRow("ko with 404 status")
        << 404 << QByteArray(R"({"result":"ko","feedback":"Gone"})") << false << "Gone";
    // A list body fails with an empty message, unlike login's parse-failure text.
    QTest::newRow("list") << 200 << QByteArray("[]") << false << "";
}

void TestAuthApiService::recovery() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(QString, message);
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    backend.on("POST", recoverPath, FakeReply::json(body, status));
    const LoginResult result = awaitTask(AuthApiService::recoverPassword("a@b.example"));
    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
}

void TestAuthApiService::networkFailuresBecomeResults() {
    // The scale factor is needed for the never-answering registration below, which would otherwise
    // wait out its full timeout.
    TestEnv env(0.01);
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    // Three kinds of failure are set up: a dropped connection, an HTML page where JSON is
    // expected, and no answer at all.
    backend.on("POST", loginPath, FakeReply::closeWithoutReply());
    backend.on("POST", recoverPath, FakeReply::withType("text/html", "<p>down</p>"));
    backend.on("POST", registerPath, FakeReply::neverAnswer());
    const LoginResult login = awaitTask(AuthApiService::login(
        LoginProvider::custom, credentials(QStringLiteral("u"), QStringLiteral("secret-pw"))));
    QVERIFY(!login.success);
    QVERIFY(!login.message.isEmpty());
    // The failure message must not echo the password.
    QVERIFY(!login.message.contains(QStringLiteral("secret-pw")));
    const LoginResult recover = awaitTask(AuthApiService::recoverPassword("a@b.example"));
    QVERIFY(!recover.success);
    QVERIFY(!recover.message.isEmpty());
    const LoginResult timedOut = awaitTask(
        AuthApiService::registerAccount("e@x.example", "pw", "u")); // 30 s scaled to 0.3 s
    QVERIFY(!timedOut.success);
    QVERIFY(!timedOut.message.isEmpty());
    // None of the failures leaves a session behind.
    QVERIFY(!awaitTask(SessionManager::isSignedIn()));
}

// Sign-in is the step that rewrites a damaged session, so no damaged entry may stop it.
void TestAuthApiService::signInRewritesWrongTypedSession() {
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost;
    profileHost.useAsProfileHost();
    // Unlike most tests, the profile host answers here, so the refresh after sign-in can be
    // checked for its UID header.
    profileHost.on("GET", QStringLiteral("/api/profile/info/json/"),
                   FakeReply::json(R"({"email":"ann@x.example"})"));
    // Each key holds a string list where the session expects a single value.
    for (const char* key : {"user_id", "email", "photo", "selected_page_id"}) {
        env.settings().setStringList(QLatin1String(key), {QStringLiteral("damaged")});
    }
    backend.on("POST", loginPath,
               FakeReply::json(R"({"result":"ok","uid":7,"login_key":"LK-7",)"
                               R"("email":"ann@x.example","photo":"https://p.example/a.png"})"));
    const LoginResult result = awaitTask(AuthApiService::login(
        LoginProvider::custom, credentials(QStringLiteral("ann"), QStringLiteral("pw"))));
    QVERIFY2(result.success, qPrintable(result.message));
    // The sign-in request carries no UID, so the damaged `user_id` never goes out. The profile
    // refresh afterwards carries the new uid 7.
    QVERIFY(!backend.lastRequest().hasHeader("UID"));
    QCOMPARE(profileHost.lastRequest().header("UID"), QByteArray("7"));
    const SessionRecord session = awaitTask(SessionManager::getSession());
    QCOMPARE(session.userId, std::optional<qint64>(7));
    QCOMPARE(session.email, std::optional<QString>("ann@x.example"));
    QCOMPARE(session.photo, std::optional<QString>("https://p.example/a.png"));
    // The reply brought no selected page, so the damaged entry reads back as empty rather than
    // kept.
    QCOMPARE(session.selectedPageId, std::nullopt);
    // The console holds the same two lines as a sign-in from a clean session.
    QCOMPARE(env.console,
             (QStringList{QStringLiteral("🔐 LOGIN URL: ") + backend.url(loginPath).toString(),
                          QStringLiteral("🔐 LOGIN STATUS: 200")}));
}

void TestAuthApiService::redirectedSignInReachesNoOtherHost_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("signUp");
    // Four redirect codes times sign-in and sign-up gives eight rows.
    for (const int status : {301, 302, 307, 308}) {
        QTest::addRow("sign-in %d", status) << status << false;
        QTest::addRow("sign-up %d", status) << status << true;
    }
}

// The password, in headers or in the form, stays with the API host.
void TestAuthApiService::redirectedSignInReachesNoOtherHost() {
    QFETCH(int, status);
    QFETCH(bool, signUp);
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // would answer a profile refresh after a sign-in with 404
    profileHost.useAsProfileHost();
    FakeBackend elsewhere;
    // The other server would answer anything as a successful sign-in. A followed redirect would
    // therefore show up as success and a stored session.
    elsewhere.setFallback([](const RecordedRequest&) {
        return FakeReply::json(R"({"result":"ok","uid":9,"login_key":"LK-other"})");
    });
    // The reply is an empty JSON body with the redirect status and a `Location` pointing at the
    // other server.
    FakeReply moved = FakeReply::json({}, status);
    moved.headers.append({"Location", elsewhere.url("/take").toEncoded()});
    backend.on("POST", signUp ? registerPath : loginPath, moved);
    const LoginResult result =
        signUp ? awaitTask(AuthApiService::registerAccount("e@x.example", "secret-pw", "u"))
               : awaitTask(AuthApiService::login(
                     LoginProvider::custom,
                     credentials(QStringLiteral("u"), QStringLiteral("secret-pw"))));
    QVERIFY(!result.success);
    // The redirect is not followed; it is reported as a server error carrying its own status.
    QCOMPARE(result.message, QStringLiteral("Server error: %1").arg(status));
    // The wait gives a request forwarded in the background time to reach the other server before
    // the check runs.
    QTest::qWait(50);
    // Counted by path: another test program's client may knock on a port that was its own.
    for (const RecordedRequest& stray : elsewhere.requests()) {
        QVERIFY2(stray.path != "/take", stray.method.constData());
    }
    QVERIFY(!awaitTask(SessionManager::isSignedIn()));
}

void TestAuthApiService::providerToText() {
    // Providers print as `LoginProvider.` plus the member name.
    QCOMPARE(toString(LoginProvider::custom), QStringLiteral("LoginProvider.custom"));
    QCOMPARE(toString(LoginProvider::facebook), QStringLiteral("LoginProvider.facebook"));
    QCOMPARE(toString(LoginProvider::google), QStringLiteral("LoginProvider.google"));
    QCOMPARE(toString(LoginProvider::apple), QStringLiteral("LoginProvider.apple"));
}

void TestAuthApiService::socialDiagnostics_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("callback"); // STATE is replaced by the attempt's state
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("consoleLine");
    // The rows cover an error reported by the provider, data that is not JSON, and objects without
    // the token. For the token-less objects, the message lists the keys present in their order in
    // the data. A token of the wrong type ends in an exception, and only those rows also expect a
    // console line.
    QTest::newRow("google provider error") << "google"
                                           << "state=STATE&error=denied"
                                           << "Google desktop: provider: denied"
                                           << "";
    QTest::newRow("google not JSON") << "google"
                                     << "state=STATE&data=%7B"
                                     << "Google desktop: json-parse-fail"
                                     << "";
    QTest::newRow("google without token") << "google"
                                          << "state=STATE&data=" + percent(R"({"b":1,"a":2})")
                                          << "Google desktop: senza idToken (chiavi: b,a)"
                                          << "";
    QTest::newRow("google empty object") << "google"
                                         << "state=STATE&data=%7B%7D"
                                         << "Google desktop: senza idToken (chiavi: )"
                                         << "";
    QTest::newRow("google token not a text")
        << "google"
        << "state=STATE&data=" + percent(R"({"idToken":5})")
        << "The provider data's idToken is not a text"
        << "🔐 EXCEPTION IN GOOGLE SIGN IN: The provider data's idToken is not a text";
    QTest::newRow("facebook without token") << "facebook"
                                            << "state=STATE&data=" + percent(R"({"email":"e"})")
                                            << "Facebook desktop: senza accessToken (chiavi: email)"
                                            << "";
    QTest::newRow("facebook token not a text")
        << "facebook"
        << "state=STATE&data=" + percent(R"({"accessToken":[1]})")
        << "The provider data's accessToken is not a text"
        << "Facebook sign in error: The provider data's accessToken is not a text";
}

void TestAuthApiService::socialDiagnostics() {
    QFETCH(QString, provider);
    QFETCH(QString, callback);
    QFETCH(QString, message);
    QFETCH(QString, consoleLine);
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    // The registry takes ownership; the raw pointer is kept only to inspect what was opened.
    auto* opener = new RecordingUrlOpener;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    // The sign-in is started but not yet awaited, so it can open the bridge URL and wait for its
    // callback.
    auto attempt = provider == QLatin1String("google") ? SocialAuthService::signInWithGoogle()
                                                       : SocialAuthService::signInWithFacebook();
    QVERIFY(opener->waitForOpen());
    // The test plays the browser. It reads the callback port and state from the opened URL, then
    // calls the local callback with the row's data and that state.
    const QUrlQuery bridge(opener->opened().first().query());
    QNetworkAccessManager network;
    const QUrl target(QStringLiteral("http://127.0.0.1:%1/?%2")
                          .arg(bridge.queryItemValue("port"),
                               QString(callback).replace("STATE", bridge.queryItemValue("state"))));
    // The reply is held until after the attempt is awaited and is deleted by the `unique_ptr` at
    // the end of the test.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(target)));
    const LoginResult result = awaitTask(std::move(attempt));
    QVERIFY(!result.success);
    QCOMPARE(result.message, message);
    // A failed callback never reaches the backend.
    QVERIFY(backend.requests().isEmpty());
    if (!consoleLine.isEmpty()) {
        QVERIFY2(env.console.contains(consoleLine), qPrintable(env.console.join('\n')));
    }
    if (provider == QLatin1String("google")) {
        // A Google attempt begins with this line whatever the outcome.
        QCOMPARE(env.console.first(), QStringLiteral("🔐 Starting Google Sign In flow..."));
    }
}

void TestAuthApiService::appleNeverOpensABrowser() {
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    auto* opener = new RecordingUrlOpener;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    // Apple fails at once with a fixed message, without opening any URL or calling the backend.
    const LoginResult result = awaitTask(SocialAuthService::signInWithApple());
    QVERIFY(!result.success);
    QCOMPARE(
        result.message,
        QStringLiteral("Apple Sign-In non è attualmente supportato nativamente su Windows/Linux."));
    QVERIFY(opener->opened().isEmpty());
    QVERIFY(backend.requests().isEmpty());
}

void TestAuthApiService::signOutSwallowsProviderFailures() {
    TestEnv env;
    // With the identity service reported uninitialised, only the Facebook log-out runs. Its
    // failure is swallowed without a console line.
    auto* quiet = new FailingProviderSignOut(false);
    Registry::instance().setProviderSignOut(std::unique_ptr<ProviderSignOut>(quiet));
    awaitTask(SocialAuthService::signOut());
    QCOMPARE(quiet->identityCalls, 0);
    QCOMPARE(quiet->facebookCalls, 1);
    QVERIFY(env.console.isEmpty());

    // With the service initialised, the identity sign-out runs and its failure writes one console
    // line. Sign-out still returns normally.
    auto* identity = new FailingProviderSignOut(true);
    Registry::instance().setProviderSignOut(std::unique_ptr<ProviderSignOut>(identity));
    awaitTask(SocialAuthService::signOut());
    QCOMPARE(identity->identityCalls, 1);
    QCOMPARE(identity->facebookCalls, 0); // the identity failure ends the sign-out
    QCOMPARE(env.console, QStringList{QStringLiteral("Error signing out: identity down")});
}

void TestAuthApiService::googleSignInThroughChromium() {
    // The test needs a real Chromium binary; without one it fails rather than being skipped.
    QVERIFY2(QFile::exists(HeadlessBrowser::program()), "chromium is missing (scripts/setup)");
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeBackend profileHost; // answers the profile refresh after sign-in with 404
    profileHost.useAsProfileHost();
    const QString token = QStringLiteral("chromium.id-token_42");
    // The bridge page is answered with a redirect to the local callback. The redirect echoes the
    // port and state from the page's own query and adds the token as percent-encoded JSON data.
    backend.on("GET", QStringLiteral("/admin/social-login-bridge.html"),
               [token](const RecordedRequest& request) {
                   FakeReply reply;
                   reply.status = 302;
                   reply.headers.append(
                       {"Location", QStringLiteral("http://127.0.0.1:%1/cb?state=%2&data=%3")
                                        .arg(request.queryValue("port").value_or(""),
                                             request.queryValue("state").value_or(""),
                                             percent(R"({"idToken":")" + token + R"("})"))
                                        .toUtf8()});
                   return reply;
               });
    backend.on("POST", registerPath,
               FakeReply::json(R"({"result":"ok","uid":"9","login_key":"LK-from-google",)"
                               R"("access_token":"AT-from-google","email":"g@x.example"})"));
    // The headless browser becomes the URL opener, so the sign-in opens the bridge page in it and
    // the redirect is followed for real.
    auto* browser = new HeadlessBrowser;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(browser));

    const LoginResult result = awaitTask(SocialAuthService::signInWithGoogle());
    QVERIFY2(result.success, qPrintable(result.message));
    // `value(0)` yields an empty request when no exchange was recorded, so the checks fail instead
    // of crashing.
    const RecordedRequest exchange = backend.requests("POST", registerPath).value(0);
    QCOMPARE(exchange.queryValue("id_token"), std::optional<QString>(token));
    QCOMPARE(exchange.form().value(2), (std::pair<QString, QString>("idToken", token)));
    // The browser must end on a page saying the sign-in completed.
    QVERIFY(browser->waitForDom().contains(QStringLiteral("Sign-in complete.")));

    const SessionRecord session = awaitTask(SessionManager::getSession());
    QCOMPARE(session.userId, std::optional<qint64>(9));
    // Both tokens sit in the secure store. Neither appears in the settings file or on the console,
    // and the id token stays off the console too.
    QCOMPARE(env.secure().values.value(QStringLiteral("login_key")),
             QStringLiteral("LK-from-google"));
    QCOMPARE(env.secure().values.value(QStringLiteral("access_token")),
             QStringLiteral("AT-from-google"));
    QFile file(env.settings().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains("LK-from-google"));
    QVERIFY(!stored.contains("AT-from-google"));
    const QString console = env.console.join(u'\n');
    QVERIFY(!console.contains(QStringLiteral("LK-from-google")));
    QVERIFY(!console.contains(QStringLiteral("AT-from-google")));
    QVERIFY(!console.contains(token));
}

QTEST_MAIN(TestAuthApiService)
#include "tst_auth_api_service.moc"
