/*
 * Checks how CloudDriveService's connect and resolve get a drive token and what they leave behind.
 * A FakeSiteApi serves the site API over a FakeBackend, and a real WebDavServer plays the drive.
 * Each test checks which token is tried, how many webdav_access calls are made, which failure
 * comes out, what remains in the secure store, and whether WebDAVService was connected. init
 * builds a fresh TestEnv, CountingStore, backend and site API for every test and resets
 * WebDAVService; cleanup tears them down in reverse. The outcome helper turns any result into one
 * string, so a data row can compare the failure kind and its text at once.
 */
#include "core/api_exception.h"
#include "core/registry.h"
#include "core/secrets.h"
#include "drive/cloud_drive_service.h"
#include "drive/webdav_exception.h"
#include "drive/webdav_service.h"
#include "platform/impl/keychain_secure_store.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/memory_secure_store.h"
#include "support/named_host.h"
#include "support/scripted_http_server.h"
#include "support/skip_or_fail.h"
#include "support/test_env.h"
#include "support/webdav_server.h"

#include <QRegularExpression>
#include <QTest>

// The drive access road against the stand-in site API and a real WebDAV server: the saved
// token tried first, the fall-through, the three failure kinds and where tokens are kept.
class TestCloudDriveService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tokenStore();
    void earlierVersionPlainToken();
    void failureKindsAndTexts();
    void accessFailures_data();
    void accessFailures();
    void connectWithNewToken();
    void connectWithWorkingSavedToken();
    void connectSavedTokenFaults_data();
    void connectSavedTokenFaults();
    void connectSiteApiFailureKeepsSavedToken();
    void connectRotate();
    void connectNewTokenFaults_data();
    void connectNewTokenFaults();
    void resolveWithWorkingSavedToken();
    void resolveRotatedElsewhere();
    void resolveUnreachableKeepsToken();
    void resolveSavesNewTokenWithoutProbe();
    void resolveRotate();
    void emptySavedTokenCountsAsNone();
    void insecureDriveAddressIsRefused_data();
    void insecureDriveAddressIsRefused();
    void loopbackDriveByName();
    void realSecretService();

private:
    // Counts writes, to tell a token saved again from one left alone.
    class CountingStore : public MemorySecureStore {
    public:
        // The count goes up before the base write runs. Each init installs a new store, so writes
        // starts again at zero in every test.
        QCoro::Task<void> write(QString key, QString value) override {
            ++writes;
            return MemorySecureStore::write(std::move(key), std::move(value));
        }
        int writes = 0;
    };

    // The token argument is the site API's own record of a token. When it is non-empty and nothing
    // is saved locally, both roads fail with needsRotation (the hash only row). When it is empty,
    // the fake hands out the next queued token. An empty host means the shared drive's address.
    void addShop(const QString& token, const QString& host = {});
    // The address of a drive that refuses the site's tokens, is gone, or answers 500.
    QString faultyDrive(const QString& kind);

    // Started once in initTestCase and kept for the whole run; cleanup never resets it.
    std::unique_ptr<WebDavServer> _drive;
    std::unique_ptr<TestEnv> _env;
    std::unique_ptr<FakeBackend> _backend;
    std::unique_ptr<FakeSiteApi> _api;
    // Set only by faultyDrive for the 500 case. It is held here rather than locally so it keeps
    // listening until cleanup.
    std::unique_ptr<ScriptedHttpServer> _scripted;
    // Non-owning pointer: the Registry owns the store after init moves it in, and the next init
    // replaces it.
    CountingStore* _store = nullptr;
};

namespace {
// Used both as the WebDAV user name the shared drive accepts and as the site name that appears in
// the expected texts.
const QString user = QStringLiteral("shop.example");
const QString goodToken = QStringLiteral("tok-good-\u00e9");
// The tests expect connections to this loopback address to fail: resolveUnreachableKeepsToken
// checks for the unreachable message.
const QString unreachable = QStringLiteral("http://127.0.0.1:1/");
// This equals tokenKey("1"), as tokenStore checks. Most tests use page id "1", so this is the
// store entry under test.
const QString key = QStringLiteral("drovi_drive_token_1");
const QString alreadyExistsText = "A Cloud Drive token already exists for shop.example, but the "
                                  "server only keeps its hash and cannot show it again.";
const QString noLongerValidText = "The Cloud Drive token for shop.example is no longer valid "
                                  "(rotated elsewhere). Generate a new one to mount this site.";
const QString needsDomainText = "This touchpoint has no domain yet. Connect a domain first: the "
                                "Cloud Drive is the site folder, and without a domain there is "
                                "none.";

// "kind: message" of a CloudDriveException, the type and text of any other error, or "ok".
template <typename T> QString outcome(QCoro::Task<T>&& task) {
    // awaitTask rethrows the task's exception. failureKindsAndTexts catches a CloudDriveException
    // as an AppError, so its handler must come before the AppError one or the failure kind would
    // be lost. An error of any other type escapes and fails the test.
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const CloudDriveException& error) {
        // Yields, for example, "CloudDriveFailure.needsRotation: " followed by the message.
        return toString(error.failure()) + QStringLiteral(": ") + error.message();
    } catch (const WebDAVException& error) {
        return QStringLiteral("WebDAVException: ") + error.message();
    } catch (const ApiException& error) {
        return QStringLiteral("ApiException: ") + error.message();
    } catch (const AppError& error) {
        return QStringLiteral("other: ") + error.message();
    }
}

// Keeps one form per request, in order. A single QCOMPARE therefore checks both the number of site
// API calls and the fields each call sent.
QList<TextPairs> forms(const QList<RecordedRequest>& requests) {
    QList<TextPairs> all;
    for (const RecordedRequest& request : requests) {
        all << request.form();
    }
    return all;
}
} // namespace

void TestCloudDriveService::initTestCase() {
    // The shared drive accepts only user with goodToken. faultyDrive("refuses") relies on this to
    // get refusals for any other token.
    _drive = std::make_unique<WebDavServer>(user, goodToken);
    QVERIFY2(_drive->start(), qPrintable(_drive->errorString()));
}

void TestCloudDriveService::init() {
    // A reply ended twice, as by an abort after its failure had arrived, is a fault.
    QTest::failOnWarning(QRegularExpression("must only be called once"));
    // Each test gets its own settings and console through a new TestEnv, so a token left in
    // settings cannot leak into the next test.
    _env = std::make_unique<TestEnv>();
    auto store = std::make_unique<CountingStore>();
    _store = store.get();
    // The Registry takes ownership; _store keeps a raw pointer so tests can read and seed values
    // directly.
    Registry::instance().setSecureStore(std::move(store));
    _backend = std::make_unique<FakeBackend>();
    // Site API requests go to this backend, so _backend->on can script the webdav_access route for
    // a single test.
    _backend->useAsApiHost();
    _api = std::make_unique<FakeSiteApi>(*_backend);
    // Starting with host() as nullopt lets every test assert that no connection was left behind.
    WebDAVService::resetInstance();
}

void TestCloudDriveService::cleanup() {
    // Any console output during a test fails it, and the failure shows the lines.
    QVERIFY2(_env->console.isEmpty(), qPrintable(_env->console.join('\n')));
    WebDAVService::resetInstance();
    _scripted.reset();
    // _api holds a reference to *_backend, so it must go first.
    _api.reset();
    _backend.reset();
    _env.reset();
}

void TestCloudDriveService::addShop(const QString& token, const QString& host) {
    _api->addSite({"1", "Shop", user, host.isEmpty() ? _drive->url() : host, token});
}

void TestCloudDriveService::tokenStore() {
    // Keys are the prefix followed by the page id, so every site has its own entry.
    QCOMPARE(CloudDriveService::tokenKey("42"), QString("drovi_drive_token_42"));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("1")), std::nullopt);
    awaitTask(CloudDriveService::_saveToken("1", "abc"));
    QCOMPARE(_store->values.value(key), QString("abc"));
    // The token lives only in the secure store, never in plain settings.
    QVERIFY(!_env->settings().contains(key));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("1")), QString("abc"));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("2")), std::nullopt);
    // Forgetting removes the entry rather than blanking it, so savedToken gives nullopt again.
    awaitTask(CloudDriveService::forgetToken("1"));
    QVERIFY(!_store->values.contains(key));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("1")), std::nullopt);
}

void TestCloudDriveService::earlierVersionPlainToken() {
    // A token found in plain settings is used, moved into the secure store, and removed from
    // settings.
    _env->settings().setString(key, goodToken);
    addShop(goodToken);
    const DriveCredentials credentials = awaitTask(CloudDriveService::resolve("1"));
    QCOMPARE(credentials.token, goodToken);
    QCOMPARE(_store->values.value(key), goodToken);
    QVERIFY(!_env->settings().contains(key));
    // Reloading shows that the removal reached the settings storage, not only the in-memory copy.
    _env->settings().reload();
    QVERIFY(!_env->settings().contains(key));
}

void TestCloudDriveService::failureKindsAndTexts() {
    // The "CloudDriveFailure.<name>" form is the prefix that outcome's strings, and every expected
    // row, rely on.
    QCOMPARE(toString(CloudDriveFailure::needsDomain), QString("CloudDriveFailure.needsDomain"));
    QCOMPARE(toString(CloudDriveFailure::needsRotation),
             QString("CloudDriveFailure.needsRotation"));
    QCOMPARE(toString(CloudDriveFailure::error), QString("CloudDriveFailure.error"));
    try {
        throw CloudDriveException(CloudDriveFailure::needsRotation, "the message");
    } catch (const AppError& error) {
        QCOMPARE(error.message(), QString("the message"));
        // errorText gives the bare message, without the failure kind.
        QCOMPARE(errorText(error), QString("the message"));
    }
}

void TestCloudDriveService::accessFailures_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    // Every row runs once per road, so connect and resolve must turn the same site API answers
    // into the same failures.
    for (const char* road : {"connect", "resolve"}) {
        QTest::addRow("%s: no domain", road) << road << "no domain"
                                             << "CloudDriveFailure.needsDomain: " + needsDomainText;
        // needs_domain is matched anywhere in the feedback but case-sensitively: this row maps to
        // needsDomain, while the Needs_Domain row stays a plain error carrying the feedback text.
        QTest::addRow("%s: needs_domain inside a longer text", road)
            << road << "ko:Touchpoint 1: needs_domain (set one first)"
            << "CloudDriveFailure.needsDomain: " + needsDomainText;
        QTest::addRow("%s: other feedback kept", road)
            << road << "ko:Touchpoint not found"
            << "CloudDriveFailure.error: Touchpoint not found";
        QTest::addRow("%s: Needs_Domain in other case is other", road)
            << road << "ko:Needs_Domain"
            << "CloudDriveFailure.error: Needs_Domain";
        QTest::addRow("%s: hash only", road)
            << road << "hash only"
            << "CloudDriveFailure.needsRotation: " + alreadyExistsText;
        // A reply with result ok but no host becomes a plain error with the text
        // webdav_unavailable.
        QTest::addRow("%s: no host", road) << road << "no host"
                                           << "CloudDriveFailure.error: webdav_unavailable";
        // The transport message when the backend closes is not fixed, so accessFailures only
        // requires non-empty text after the prefix.
        QTest::addRow("%s: backend gone", road) << road << "closed"
                                                << "CloudDriveFailure.error: ";
    }
}

void TestCloudDriveService::accessFailures() {
    QFETCH(QString, road);
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    const QString route = FakeSiteApi::route("webdav_access");
    if (setup == u"no domain") {
        // A site whose third field is nullopt stands for a touchpoint with no domain.
        _api->addSite({"1", "Shop", std::nullopt, _drive->url(), ""});
    } else if (setup.startsWith("ko:")) {
        // mid(3) drops the "ko:" prefix. The rest is pasted into the JSON unescaped, so row texts
        // must hold no quotes or backslashes.
        _backend->on(
            "POST", route,
            FakeReply::json(R"({"result":"ko","feedback":")" + setup.mid(3).toUtf8() + R"("})"));
    } else if (setup == u"hash only") {
        addShop(goodToken);
    } else if (setup == u"no host") {
        _backend->on("POST", route,
                     FakeReply::json(R"({"result":"ok","feedback":{"username":"u"}})"));
    } else {
        _backend->on("POST", route, FakeReply::closeWithoutReply());
    }
    const QString result = road == u"connect" ? outcome(CloudDriveService::connect("Shop", "1"))
                                              : outcome(CloudDriveService::resolve("1"));
    if (setup == u"closed") {
        QVERIFY2(result.startsWith(expected) && result.size() > expected.size(),
                 qPrintable(result));
    } else {
        QCOMPARE(result, expected);
    }
    // Whatever the failure, no token is saved and the drive browser stays disconnected.
    QVERIFY(!_store->values.contains(key));
    QCOMPARE(WebDAVService::instance().host(), std::nullopt);
}

void TestCloudDriveService::connectWithNewToken() {
    // The site holds no token, so connect takes the queued one, probes the shared drive with it,
    // saves it and connects with the label and page id given.
    addShop("");
    _api->queueTokens({goodToken});
    QCOMPARE(outcome(CloudDriveService::connect("My Shop", "1")), QString("ok"));
    const WebDAVService& drive = WebDAVService::instance();
    QCOMPARE(drive.host(), _drive->url());
    QCOMPARE(drive.username(), user);
    QCOMPARE(drive.token(), goodToken);
    QCOMPARE(drive.label(), QString("My Shop"));
    QCOMPARE(drive.pageId(), QString("1"));
    QCOMPARE(_store->values.value(key), goodToken);
    // A plain connect sends exactly one request, carrying only pageId and no rotate field.
    QCOMPARE(forms(_api->requests("webdav_access")), (QList<TextPairs>{{{"pageId", "1"}}}));
}

void TestCloudDriveService::connectWithWorkingSavedToken() {
    addShop(goodToken);
    // The saved token matches the one the drive accepts, so it is tried first and no new token is
    // requested.
    _store->values.insert(key, goodToken);
    QCOMPARE(outcome(CloudDriveService::connect("Shop", "1")), QString("ok"));
    QCOMPARE(WebDAVService::instance().token(), goodToken);
    QCOMPARE(_api->requests("webdav_access").size(), 1);
    QCOMPARE(_store->values.value(key), goodToken);
    // Only the connection's own token was written, never the site's token again.
    QCOMPARE(_store->writes, 1);
    // One entry is the site's token under key; the other comes from the single write.
    QCOMPARE(_store->values.size(), 2);
}

// Returns an empty string when a server cannot start, and callers QVERIFY against that. "gone"
// starts a server only to get an address nobody listens on once it stops.
QString TestCloudDriveService::faultyDrive(const QString& kind) {
    if (kind == u"refuses") {
        return _drive->url(); // it knows only goodToken
    }
    if (kind == u"gone") {
        WebDavServer gone(user, goodToken);
        if (!gone.start()) {
            return {};
        }
        return gone.url(); // stopped when it goes out of scope
    }
    _scripted = std::make_unique<ScriptedHttpServer>();
    if (!_scripted->listen()) {
        return {};
    }
    // Scripts the plain HTTP server to answer 500, so the drive fails without refusing the token.
    _scripted->reply(500);
    return _scripted->url();
}

void TestCloudDriveService::connectSavedTokenFaults_data() {
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("apiCalls");
    // Refused: given up, then the site API shows no token (it was replaced elsewhere).
    QTest::newRow("refused") << "refuses"
                             << "CloudDriveFailure.needsRotation: " + alreadyExistsText << false
                             << 2;
    // Faults other than a refusal stop after the first site API call, let the WebDAVException
    // through, and keep the saved token.
    QTest::newRow("drive gone") << "gone"
                                << "WebDAVException: Cloud Drive unreachable: Connection refused"
                                << true << 1;
    QTest::newRow("drive answers 500") << "500"
                                       << "WebDAVException: Cloud Drive answered 500." << true << 1;
}

// Only the drive's refusal gives a saved token up; any other fault travels and the token stays.
void TestCloudDriveService::connectSavedTokenFaults() {
    QFETCH(QString, drive);
    QFETCH(QString, expected);
    QFETCH(bool, kept);
    QFETCH(int, apiCalls);
    const QString host = faultyDrive(drive);
    QVERIFY(!host.isEmpty());
    addShop(goodToken, host);
    // This saved token differs from goodToken, so the "refuses" drive rejects it.
    _store->values.insert(key, "tok-saved");
    const QString result = outcome(CloudDriveService::connect("Shop", "1"));
    // Only the prefix is compared, because transport messages may carry more text.
    QVERIFY2(result.startsWith(expected), qPrintable(result));
    QCOMPARE(_store->values.contains(key), kept);
    if (kept) {
        QCOMPARE(_store->values.value(key), QString("tok-saved"));
    }
    // On a refusal connect forgets the token and asks the site API again, which reports the site's
    // existing token: two calls. Other faults make one.
    QCOMPARE(_api->requests("webdav_access").size(), apiCalls);
    QCOMPARE(WebDAVService::instance().host(), std::nullopt);
}

void TestCloudDriveService::connectNewTokenFaults_data() {
    QTest::addColumn<QString>("drive");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<QString>("expected");
    const QString rejected = "WebDAVException: Cloud Drive rejected these credentials. Generate "
                             "a new token and try again.";
    const QString gone = "WebDAVException: Cloud Drive unreachable: Connection refused";
    const QString failed = "WebDAVException: Cloud Drive answered 500.";
    // Rotating is not combined with the refusing drive; only the gone and 500 drives get rotated
    // rows.
    QTest::newRow("refused") << "refuses" << false << rejected;
    QTest::newRow("drive gone") << "gone" << false << gone;
    QTest::newRow("drive answers 500") << "500" << false << failed;
    QTest::newRow("rotated, drive gone") << "gone" << true << gone;
    QTest::newRow("rotated, drive answers 500") << "500" << true << failed;
}

// A token the site API hands out is kept before it is probed, whatever the probe then meets.
void TestCloudDriveService::connectNewTokenFaults() {
    QFETCH(QString, drive);
    QFETCH(bool, rotate);
    QFETCH(QString, expected);
    const QString host = faultyDrive(drive);
    QVERIFY(!host.isEmpty());
    // When rotating, the site already holds tok-old; otherwise its empty token lets the queued
    // tok-new be handed out.
    addShop(rotate ? "tok-old" : "", host);
    if (rotate) {
        _store->values.insert(key, "tok-old");
    }
    _api->queueTokens({"tok-new"});
    const QString result = outcome(CloudDriveService::connect("Shop", "1", rotate));
    QVERIFY2(result.startsWith(expected), qPrintable(result));
    QCOMPARE(_store->values.value(key), QString("tok-new"));
    // A fault while probing a new token never leads to a second site API call.
    QCOMPARE(_api->requests("webdav_access").size(), 1);
    QCOMPARE(WebDAVService::instance().host(), std::nullopt);
}

void TestCloudDriveService::connectSiteApiFailureKeepsSavedToken() {
    // No site is added; the scripted route alone answers webdav_access.
    _store->values.insert(key, goodToken);
    _backend->on("POST", FakeSiteApi::route("webdav_access"),
                 FakeReply::json(R"({"result":"ko","feedback":"needs_domain"})"));
    // With a saved token the site API's own error travels unchanged, not as a road failure.
    QCOMPARE(outcome(CloudDriveService::connect("Shop", "1")),
             QString("ApiException: needs_domain"));
    // resolve passes the site API's error on unchanged in the same way.
    QCOMPARE(outcome(CloudDriveService::resolve("1")), QString("ApiException: needs_domain"));
    QCOMPARE(_store->values.value(key), goodToken);
}

void TestCloudDriveService::connectRotate() {
    addShop("tok-old");
    _store->values.insert(key, "tok-old");
    _api->queueTokens({goodToken});
    QCOMPARE(outcome(CloudDriveService::connect("Shop", "1", true)), QString("ok"));
    // Rotating sends rotate=1 in the one request, so the saved token is not probed before being
    // replaced.
    QCOMPARE(forms(_api->requests("webdav_access")),
             (QList<TextPairs>{{{"pageId", "1"}, {"rotate", "1"}}}));
    QCOMPARE(_store->values.value(key), goodToken);
    QCOMPARE(WebDAVService::instance().token(), goodToken);
}

void TestCloudDriveService::resolveWithWorkingSavedToken() {
    addShop(goodToken);
    _store->values.insert(key, goodToken);
    // The credentials hold the page id, drive address, user name and token, in that order.
    QCOMPARE(awaitTask(CloudDriveService::resolve("1")),
             (DriveCredentials{"1", _drive->url(), user, goodToken}));
    QCOMPARE(_api->requests("webdav_access").size(), 1);
    // Zero writes: a working saved token is not saved again.
    QCOMPARE(_store->writes, 0);
    // Only tested: the drive browser's connection is not touched.
    QCOMPARE(WebDAVService::instance().host(), std::nullopt);
}

void TestCloudDriveService::resolveRotatedElsewhere() {
    addShop(goodToken);
    _store->values.insert(key, "tok-stale");
    // The saved token is refused and forgotten, but resolve, unlike connect, does not ask again.
    // It reports that the token is no longer valid.
    QCOMPARE(outcome(CloudDriveService::resolve("1")),
             "CloudDriveFailure.needsRotation: " + noLongerValidText);
    QVERIFY(!_store->values.contains(key));
    // With nothing saved and the site still holding a token, the second attempt gives the other
    // text: 2 calls in all, one per resolve.
    QCOMPARE(outcome(CloudDriveService::resolve("1")),
             "CloudDriveFailure.needsRotation: " + alreadyExistsText);
    QCOMPARE(_api->requests("webdav_access").size(), 2);
}

void TestCloudDriveService::resolveUnreachableKeepsToken() {
    _api->addSite({"1", "Shop", user, unreachable, goodToken});
    _store->values.insert(key, goodToken);
    const QString result = outcome(CloudDriveService::resolve("1"));
    QVERIFY2(result.startsWith("WebDAVException: Cloud Drive unreachable: "), qPrintable(result));
    // An unreachable drive is not a refusal, so the saved token stays.
    QCOMPARE(_store->values.value(key), goodToken);
}

void TestCloudDriveService::resolveSavesNewTokenWithoutProbe() {
    // The drive cannot be reached, yet the new token is saved and given: not probed here.
    _api->addSite({"1", "Shop", user, unreachable, ""});
    _api->queueTokens({"tok-new"});
    // The credentials carry the unreachable address as the site API gave it.
    QCOMPARE(awaitTask(CloudDriveService::resolve("1")),
             (DriveCredentials{"1", unreachable, user, "tok-new"}));
    QCOMPARE(_store->values.value(key), QString("tok-new"));
}

void TestCloudDriveService::resolveRotate() {
    addShop("tok-old");
    _store->values.insert(key, "tok-old");
    _api->queueTokens({"tok-rotated"});
    // resolve's second argument asks the site API for a replacement, as connect's rotate does.
    QCOMPARE(awaitTask(CloudDriveService::resolve("1", true)).token, QString("tok-rotated"));
    QCOMPARE(forms(_api->requests("webdav_access")),
             (QList<TextPairs>{{{"pageId", "1"}, {"rotate", "1"}}}));
    QCOMPARE(_store->values.value(key), QString("tok-rotated"));
}

void TestCloudDriveService::emptySavedTokenCountsAsNone() {
    // Connect asks the site API once: the empty token is not tried first.
    addShop("");
    // An empty saved value is present in the store, yet it is treated as no token.
    _store->values.insert(key, "");
    _api->queueTokens({goodToken});
    QCOMPARE(outcome(CloudDriveService::connect("Shop", "1")), QString("ok"));
    QCOMPARE(_api->requests("webdav_access").size(), 1);
    QCOMPARE(_store->values.value(key), goodToken);

    // Resolve takes the new token instead of testing the empty one (which the drive refuses).
    _api->addSite({"2", "Other", user, _drive->url(), ""});
    _store->values.insert("drovi_drive_token_2", "");
    _api->queueTokens({"tok-two"});
    QCOMPARE(awaitTask(CloudDriveService::resolve("2")).token, QString("tok-two"));
    // The empty entry is overwritten with the new token.
    QCOMPARE(_store->values.value("drovi_drive_token_2"), QString("tok-two"));
}

void TestCloudDriveService::insecureDriveAddressIsRefused_data() {
    QTest::addColumn<QString>(
        "address"); // NAMED stands for a server reached by this computer's name
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("mounting");
    // Rows cover connect and resolve, each with a saved and with a new token; the ftp row runs
    // only once.
    for (const bool saved : {false, true}) {
        for (const bool mounting : {false, true}) {
            const QString how = QString(mounting ? "resolve" : "connect") +
                                (saved ? " with a saved token" : " with a new token");
            QTest::addRow("plain HTTP to a named host, %s", qPrintable(how))
                << "http://NAMED/" << saved << mounting;
            QTest::addRow("no scheme, %s", qPrintable(how)) << "NAMED/dav/" << saved << mounting;
        }
    }
    // Refused even on the loopback address, so the loopback allowance that loopbackDriveByName
    // shows covers http alone.
    QTest::newRow("WebDAV over ftp") << "ftp://127.0.0.1/" << false << false;
}

// A drive the site API names over plain HTTP off this computer gets no request: not the probe,
// not the mount's. Nothing is saved, connected or mounted, and the refusal says why.
void TestCloudDriveService::insecureDriveAddressIsRefused() {
    QFETCH(QString, address);
    QFETCH(bool, saved);
    QFETCH(bool, mounting);
    // The computer's own name and IPv4 address; the elsewhere backend listens there so that any
    // request reaching the named host is counted.
    const NamedHost named = NamedHost::local();
    QVERIFY2(!named.address.isNull(), qPrintable(named.name + " resolves to no IPv4 address"));
    FakeBackend elsewhere(nullptr, named.address);
    // A 207 answer to any request would make a probe look like a working WebDAV reply, so only the
    // refusal can keep the connect or resolve from succeeding.
    elsewhere.setFallback([](const RecordedRequest&) { return FakeReply{207, {}, {}}; });
    address.replace("NAMED", named.name + ":" + QString::number(elsewhere.port()));
    addShop(saved ? goodToken : "", address);
    // Queued so a new token is available; the refusal means it is never saved.
    _api->queueTokens({"tok-new"});
    if (saved) {
        _store->values.insert(key, goodToken);
    }
    const QString refusal = "The Cloud Drive address " + address +
                            " does not use HTTPS, so its token would travel unencrypted. "
                            "Nothing was connected.";
    // With a saved token the site API's failure goes on unchanged; without, as the road's error.
    const QString expected = (saved ? "ApiException: " : "CloudDriveFailure.error: ") + refusal;
    const QString result = mounting ? outcome(CloudDriveService::resolve("1"))
                                    : outcome(CloudDriveService::connect("Shop", "1"));
    QCOMPARE(result, expected);
    // The "none" default tells an absent entry from an empty one: only a saved token survives.
    QCOMPARE(_store->values.value(key, "none"), saved ? goodToken : QString("none"));
    QVERIFY(!_env->settings().contains("webdav_url"));
    QCOMPARE(WebDAVService::instance().host(), std::nullopt);
    // Zero connections proves that no request, probe or mount, ever reached the named host.
    QCOMPARE(elsewhere.connectionCount(), 0);
}

void TestCloudDriveService::loopbackDriveByName() {
    // Plain http to the loopback drive reached by the name localhost is accepted.
    addShop("", QString(_drive->url()).replace("127.0.0.1", "localhost"));
    _api->queueTokens({goodToken});
    QCOMPARE(outcome(CloudDriveService::connect("Shop", "1")), QString("ok"));
    QCOMPARE(WebDAVService::instance().host(),
             QString(_drive->url()).replace("127.0.0.1", "localhost"));
}

void TestCloudDriveService::realSecretService() {
    // The system keychain is reached over the D-Bus session bus, so without one this test is
    // skipped or failed.
    SKIP_OR_FAIL_WITHOUT(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                         "no session bus: run the tests through scripts/test");
    Registry::instance().setSecureStore(
        std::make_unique<KeychainSecureStore>(QStringLiteral("Quelta Drovi Test")));
    // The process id in the page id keeps separate runs from sharing keychain entries.
    const QString pageId = QStringLiteral("t%1").arg(QCoreApplication::applicationPid());
    _api->addSite({pageId, "Shop", user, _drive->url(), ""});
    _api->queueTokens({goodToken});
    QCOMPARE(outcome(CloudDriveService::connect("Shop", pageId)), QString("ok"));
    // A second store reads the keychain directly, confirming the token really went there.
    KeychainSecureStore direct(QStringLiteral("Quelta Drovi Test"));
    QCOMPARE(awaitTask(direct.read(CloudDriveService::tokenKey(pageId))), goodToken);
    QVERIFY(!_env->settings().contains(CloudDriveService::tokenKey(pageId)));
    // The saved token is used on the next connect: one site API call, no new token.
    QCOMPARE(outcome(CloudDriveService::connect("Shop", pageId)), QString("ok"));
    // Two calls across two connects: the second used the saved token instead of asking for a new
    // one.
    QCOMPARE(_api->requests("webdav_access").size(), 2);
    awaitTask(CloudDriveService::forgetToken(pageId));
    // Forgetting removes the entry from the keychain itself.
    QCOMPARE(awaitTask(direct.read(CloudDriveService::tokenKey(pageId))), std::nullopt);
    awaitTask(WebDAVService::instance().logout());
}

QTEST_GUILESS_MAIN(TestCloudDriveService)
#include "tst_cloud_drive_service.moc"
