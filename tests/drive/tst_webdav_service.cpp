/*
 * Tests the WebDAV client singleton against two servers. One is a real WebDAV server that is
 * started once per run and has its root emptied before each test. The other is a scripted HTTP
 * server, created for each test, that records every request and answers with canned statuses,
 * bodies, delays, silence or bodies sent in pieces. Most tests first connect through connectTo,
 * which stores the connection in the per-test settings and secure store. Each test then runs one
 * operation and checks its value, its failure text, the recorded request or the stored settings.
 * Timeouts are shortened through the registry time scale, and every captured Qt message is finally
 * checked for the password.
 */
#include "core/registry.h"
#include "drive/webdav_reply.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/drive_operation.h"
#include "support/scripted_http_server.h"
#include "support/test_env.h"
#include "support/webdav_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
// Holds every text passed to the installed Qt message handler during the whole run, so
// cleanupTestCase can scan it once for the password. It is never cleared between tests.
QStringList qtMessages;
// Only appends. While this handler is installed it replaces Qt's default one, so these messages
// are kept here rather than printed.
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    qtMessages << text;
}

// Holds non-ASCII characters so that authorization headers and storage are exercised with
// multi-byte UTF-8, not just ASCII.
const QString drivePass = QStringLiteral("tök:en-Ω");
// Passed to the real server's constructor and used as connectTo's default user, so the default
// connection is always accepted.
const QString driveUser = QStringLiteral("site.example");

// Creates the parent folders first, so callers can write into nested paths such as docs/sub on the
// server root. A QVERIFY failure here returns only from this helper, so the caller keeps running.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

// The WebDAV client against a real rclone server, and against a scripted one for the faults.
class TestWebDAVService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void basicAuth_data();
    void basicAuth();
    void connectStoresConnection_data();
    void connectStoresConnection();
    void refusedConnectChangesNothing();
    void validateChangesNothing();
    void probeStatuses_data();
    void probeStatuses();
    void probeRequest();
    void probeUnreachable();
    void probeWithinBound();
    void initLoadsAndClearsSandbox_data();
    void initLoadsAndClearsSandbox();
    void initLeavesAnUnencryptedAddressUnused();
    void initMovesPlainToken();
    void logoutForgetsEverything();
    void remotePath();

    void listsRealFolder();
    void roundTripOfUnusualNames_data();
    void roundTripOfUnusualNames();
    void idempotentServerAnswers();
    void streamingTransfers();
    void quotaOfRealServer();
    void readOnlyPath_data();
    void readOnlyPath();
    void rulesBeforeAnyRequest_data();
    void rulesBeforeAnyRequest();
    void allowedNamesAreSent();
    void statusTexts_data();
    void statusTexts();
    void conditionalSave_data();
    void conditionalSave();
    void downloadWithoutProgress_data();
    void downloadWithoutProgress();
    void cancelledDownload();
    void quotaRequest();
    void quotaFaults_data();
    void quotaFaults();
    void badListingReplies_data();
    void badListingReplies();
    void droppedMidBody();
    void hugeListing();
    void listingInPieces_data();
    void listingInPieces();

private:
    // The default credentials are the ones the real server was started with, so connectTo(url)
    // alone succeeds against it.
    void connectTo(const QString& url, const QString& user = driveUser,
                   const QString& pass = drivePass);

    // A single real server lives for the whole run. It is started in initTestCase and dropped in
    // cleanupTestCase, and only init's cleanup of its root keeps tests apart.
    std::unique_ptr<WebDavServer> _server;
    // A per-test environment that gives settings, the secure store, console capture and a scratch
    // directory. init replaces it and cleanup drops it.
    std::unique_ptr<TestEnv> _env;
    // Created fresh in init on a new port. Destroying it, as droppedMidBody does, leaves its URL
    // with nothing listening.
    std::unique_ptr<ScriptedHttpServer> _scripted;
};

// Installs the handler before the server starts, so messages from startup are scanned too.
void TestWebDAVService::initTestCase() {
    qInstallMessageHandler(keepMessage);
    _server = std::make_unique<WebDavServer>(driveUser, drivePass);
    // A failure in initTestCase stops the whole run, since no test can work without the real
    // server.
    QVERIFY2(_server->start(), qPrintable(_server->errorString()));
}

// The singleton is reset after the new environment exists, so no connection from the previous test
// stays in memory.
void TestWebDAVService::init() {
    _env = std::make_unique<TestEnv>(1.0);
    WebDAVService::resetInstance();
    _scripted = std::make_unique<ScriptedHttpServer>();
    QVERIFY(_scripted->listen());
    QDir root(_server->root());
    // Hidden entries are included so that dot files and dot folders written by earlier tests, such
    // as docs/.git, are removed too. NoDotAndDotDot keeps "." and ".." out, because removing them
    // recursively would reach the root itself and its parent.
    for (const QString& entry :
         root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFileInfo info(root.filePath(entry));
        if (info.isDir()) {
            QDir(info.filePath()).removeRecursively();
        } else {
            QFile::remove(info.filePath());
        }
    }
}

// Tears down in the reverse order of init: the service first, then the scripted server and the
// environment.
void TestWebDAVService::cleanup() {
    WebDAVService::resetInstance();
    _scripted.reset();
    _env.reset();
}

// The leak check runs once, after every test, so a password written to any Qt message during the
// run fails here, with the offending line printed.
void TestWebDAVService::cleanupTestCase() {
    _server.reset();
    qInstallMessageHandler(nullptr);
    for (const QString& line : qtMessages) {
        QVERIFY2(!line.contains(drivePass), qPrintable(line));
    }
}

// Every connect uses the label "My Shop" and page id "page-7", which connectStoresConnection and
// refusedConnectChangesNothing check. A failed QVERIFY returns only from this helper.
void TestWebDAVService::connectTo(const QString& url, const QString& user, const QString& pass) {
    QVERIFY(awaitTask(WebDAVService::instance().connect(url, user, pass, "My Shop", "page-7")));
}

// The expected values follow the Basic scheme: base64 of "user:token". The non-ASCII row fixes the
// byte encoding used before base64, and the empty row shows that a header is still produced when
// both parts are empty.
void TestWebDAVService::basicAuth_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    QTest::newRow("rfc 7617") << "Aladdin"
                              << "open sesame"
                              << "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";
    QTest::newRow("utf-8 first") << "ü"
                                 << "€"
                                 << "Basic w7w64oKs";
    QTest::newRow("empty") << ""
                           << ""
                           << "Basic Og==";
}

void TestWebDAVService::basicAuth() {
    QFETCH(QString, user);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    // Calls the static helper directly, with no server involved.
    QCOMPARE(WebDAVService::_basicAuth(user, token), expected);
}

// The server URL ends in a slash, so chopping one character gives the same address without it.
// Both spellings must be stored in the slash form.
void TestWebDAVService::connectStoresConnection_data() {
    QTest::addColumn<bool>("slash");
    QTest::newRow("without final slash") << false;
    QTest::newRow("with final slash") << true;
}

void TestWebDAVService::connectStoresConnection() {
    QFETCH(bool, slash);
    QString url = _server->url();
    if (!slash) {
        url.chop(1);
    }
    connectTo(url);
    auto& service = WebDAVService::instance();
    QCOMPARE(service.host(), _server->url());
    QCOMPARE(service.username(), driveUser);
    QCOMPARE(service.token(), drivePass);
    QCOMPARE(service.pageId(), QString("page-7"));
    QCOMPARE(service.label(), QString("My Shop"));

    auto& settings = _env->settings();
    // Re-reads the settings file, so the checks below see what reached disk rather than a cached
    // value.
    settings.reload();
    QCOMPARE(settings.getString("webdav_url"), _server->url());
    QCOMPARE(settings.getString("webdav_user"), driveUser);
    QCOMPARE(settings.getString("webdav_page_id"), QString("page-7"));
    QCOMPARE(settings.getString("webdav_label"), QString("My Shop"));
    // The password goes only to the secure store, never into the plain settings.
    QVERIFY(!settings.contains("webdav_pass"));
    QCOMPARE(_env->secure().values.value("webdav_pass"), drivePass);
    // Scans the raw settings file bytes for the full password and for its leading fragment. This
    // catches the password being stored even partially.
    QFile file(settings.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains(drivePass.toUtf8()));
    QVERIFY(!stored.contains("tök"));
    // No console line may contain the password.
    QVERIFY(_env->console.filter(drivePass).isEmpty());

    // A fresh process loads it all again.
    WebDAVService::resetInstance();
    // After the reset, init alone must restore host, token and label from the settings and the
    // secure store.
    awaitTask(WebDAVService::instance().init());
    QCOMPARE(WebDAVService::instance().host(), _server->url());
    QCOMPARE(WebDAVService::instance().token(), drivePass);
    QCOMPARE(WebDAVService::instance().label(), QString("My Shop"));
}

// Sets up a good connection, then checks that two refused connects leave memory, the secure store
// and the settings file untouched. The two failures are wrong credentials on the real server and a
// 404 from the scripted one.
void TestWebDAVService::refusedConnectChangesNothing() {
    connectTo(_server->url());
    QCOMPARE(
        failure(WebDAVService::instance().connect(_server->url(), driveUser, "wrong", "L", "p2")),
        QString("Cloud Drive rejected these credentials. Generate a new token and try again."));
    // The scripted server answers 404 to the connect probe, which gives the generic "answered"
    // text.
    _scripted->reply(404);
    QCOMPARE(failure(WebDAVService::instance().connect(_scripted->url(), "u", "t", "L", "p2")),
             QString("Cloud Drive answered 404."));
    auto& service = WebDAVService::instance();
    QCOMPARE(service.host(), _server->url());
    QCOMPARE(service.token(), drivePass);
    QCOMPARE(service.pageId(), QString("page-7"));
    QCOMPARE(service.label(), QString("My Shop"));
    QCOMPARE(_env->secure().values.value("webdav_pass"), drivePass);
    // Reloading proves that the failed attempts did not rewrite the file either.
    _env->settings().reload();
    QCOMPARE(_env->settings().getString("webdav_url"), _server->url());
    QCOMPARE(_env->settings().getString("webdav_page_id"), QString("page-7"));

    // A successful connect replaces the whole connection.
    _scripted->reply(207);
    QVERIFY(awaitTask(service.connect(_scripted->url(), "u2", "t2", "L2", "p2")));
    QCOMPARE(service.host(), _scripted->url());
    QCOMPARE(_env->secure().values.value("webdav_pass"), QString("t2"));
    QCOMPARE(_env->settings().getString("webdav_label"), QString("L2"));
}

// validate is static and only answers whether the credentials are accepted. It never touches the
// instance, the settings or the secure store, even when it succeeds.
void TestWebDAVService::validateChangesNothing() {
    QCOMPARE(awaitTask(WebDAVService::validate(_server->url(), driveUser, drivePass)), true);
    QCOMPARE(awaitTask(WebDAVService::validate(_server->url(), driveUser, "wrong")), false);
    // An unknown user gives false, just like a wrong password, rather than a failure.
    QCOMPARE(awaitTask(WebDAVService::validate(_server->url(), "nobody", drivePass)), false);
    QVERIFY(!WebDAVService::instance().host());
    QVERIFY(!_env->settings().contains("webdav_url"));
    QVERIFY(_env->secure().values.isEmpty());
}

// connect and validate differ only on 401 and 403. connect fails with the rejected text, while
// validate completes ("no error") and answers false. Every other non-success status fails both
// with the status number. For 301 the Location header is not followed.
void TestWebDAVService::probeStatuses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("connectText");
    QTest::addColumn<QString>("validateText");
    const QString rejected =
        "Cloud Drive rejected these credentials. Generate a new token and try again.";
    QTest::newRow("200") << 200 << "no error"
                         << "no error";
    QTest::newRow("207") << 207 << "no error"
                         << "no error";
    QTest::newRow("401") << 401 << rejected << "no error";
    QTest::newRow("403") << 403 << rejected << "no error";
    QTest::newRow("404") << 404 << "Cloud Drive answered 404."
                         << "Cloud Drive answered 404.";
    QTest::newRow("301") << 301 << "Cloud Drive answered 301."
                         << "Cloud Drive answered 301.";
    QTest::newRow("500") << 500 << "Cloud Drive answered 500."
                         << "Cloud Drive answered 500.";
}

void TestWebDAVService::probeStatuses() {
    QFETCH(int, status);
    QFETCH(QString, connectText);
    QFETCH(QString, validateText);
    // The challenge and Location headers are sent with every status, so a hint in the reply must
    // not change the outcome.
    _scripted->reply(
        status, "<not read/>",
        {{"WWW-Authenticate", "Basic realm=\"x\""}, {"Location", "http://127.0.0.1:9/"}});
    auto& service = WebDAVService::instance();
    QCOMPARE(failure(service.connect(_scripted->url(), "u", "t", "L", "p")), connectText);
    // Only a successful probe stores a host in memory and a URL in the settings.
    QCOMPARE(service.host().has_value(), connectText == "no error");
    QCOMPARE(_env->settings().contains("webdav_url"), connectText == "no error");
    QCOMPARE(failure(WebDAVService::validate(_scripted->url(), "u", "t")), validateText);
    // For the rows where validate completes, it answers true only for 200 and 207. For example,
    // 401 completes with false.
    if (validateText == "no error") {
        QCOMPARE(awaitTask(WebDAVService::validate(_scripted->url(), "u", "t")),
                 status == 200 || status == 207);
    }
}

// The probe target gets a trailing slash added: "dav/sites" is requested as "/dav/sites/". Exactly
// one request is made: a Depth 0 PROPFIND with no body and UTF-8 Basic authorization.
void TestWebDAVService::probeRequest() {
    _scripted->reply(207);
    QString url = _scripted->url();
    url += "dav/sites";
    QVERIFY(awaitTask(WebDAVService::validate(url, "ü", "€")));
    QCOMPARE(_scripted->requests.size(), 1);
    const auto& request = _scripted->requests[0];
    QCOMPARE(request.method, QByteArray("PROPFIND"));
    QCOMPARE(request.target, QByteArray("/dav/sites/"));
    QCOMPARE(request.headers.value("depth"), QByteArray("0"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/xml"));
    // Matches the "utf-8 first" row of basicAuth_data, because the same user and token are used.
    QCOMPARE(request.headers.value("authorization"), QByteArray("Basic w7w64oKs"));
    QVERIFY(request.body.isEmpty());
}

void TestWebDAVService::probeUnreachable() {
    Registry::instance().setTimeScale(0.02); // 15 s become 300 ms
    // This script has an empty response, no delay, and silent set, so the server accepts the
    // connection but never answers.
    _scripted->setScript({{}, 0ms, true});
    QElapsedTimer clock;
    clock.start();
    // The reported figure stays at 15 seconds, the unscaled bound, even though the wait is cut to
    // about 300 ms.
    const QString text = failure(WebDAVService::validate(_scripted->url(), "u", "t"));
    QCOMPARE(text, QString("Cloud Drive unreachable: no answer within 15 seconds"));
    // connect reports the same text as validate and stores no host.
    QCOMPARE(failure(WebDAVService::instance().connect(_scripted->url(), "u", "t", "L", "p")),
             text);
    QVERIFY(!WebDAVService::instance().host());

    // Nothing listens on a port that was just freed.
    auto gone = std::make_unique<ScriptedHttpServer>();
    QVERIFY(gone->listen());
    const QString goneUrl = gone->url();
    gone.reset();
    const QString refused = failure(WebDAVService::validate(goneUrl, "u", "t"));
    QVERIFY2(refused.startsWith("Cloud Drive unreachable: Connection refused"),
             qPrintable(refused));
}

// Guards the other side of the timeout: a 50 ms delay is well inside the scaled 1.5 s bound, so
// the probe must not give up early.
void TestWebDAVService::probeWithinBound() {
    Registry::instance().setTimeScale(0.1); // 15 s become 1.5 s
    _scripted->setScript({ScriptedHttpServer::response(207), 50ms, false});
    QVERIFY(awaitTask(WebDAVService::validate(_scripted->url(), "u", "t")));
}

// Only a stored true drops the connection. The sandbox flag is removed in every row, and the
// sandbox file list survives only when there was no flag at all.
void TestWebDAVService::initLoadsAndClearsSandbox_data() {
    QTest::addColumn<QString>("sandbox"); // "absent", "true", "false", "null-like text"
    QTest::addColumn<bool>("keepsConnection");
    QTest::newRow("absent") << "absent" << true;
    QTest::newRow("true") << "true" << false;
    QTest::newRow("false") << "false" << true;
    QTest::newRow("not a truth value") << "text" << true;
}

// The connection and the sandbox keys are written before init, which is the only call that reads
// them.
void TestWebDAVService::initLoadsAndClearsSandbox() {
    QFETCH(QString, sandbox);
    QFETCH(bool, keepsConnection);
    auto& settings = _env->settings();
    settings.setString("webdav_url", "https://drive.example/");
    settings.setString("webdav_user", "shop.example");
    settings.setString("webdav_page_id", "42");
    settings.setString("webdav_label", "Shop");
    _env->secure().values.insert("webdav_pass", "secret");
    settings.setStringList("webdav_sandbox_files", {"a"});
    if (sandbox == "true" || sandbox == "false") {
        settings.setBool("webdav_is_sandbox", sandbox == "true");
    } else if (sandbox == "text") {
        // A string value that is not a truth value is treated like false: the connection is kept.
        settings.setString("webdav_is_sandbox", "yes");
    }
    awaitTask(WebDAVService::instance().init());
    auto& service = WebDAVService::instance();
    // The flag key disappears in every row, including the text row.
    QCOMPARE(settings.contains("webdav_is_sandbox"), false);
    // The file list is removed whenever a flag key existed, whatever its value.
    QCOMPARE(settings.contains("webdav_sandbox_files"), sandbox == "absent");
    QCOMPARE(service.host().has_value(), keepsConnection);
    QCOMPARE(service.token().has_value(), keepsConnection);
    QCOMPARE(service.label().has_value(), keepsConnection);
    QCOMPARE(settings.contains("webdav_url"), keepsConnection);
    QCOMPARE(settings.contains("webdav_label"), keepsConnection);
    QCOMPARE(_env->secure().values.contains("webdav_pass"), keepsConnection);
    if (keepsConnection) {
        QCOMPARE(service.host(), QString("https://drive.example/"));
        QCOMPARE(service.username(), QString("shop.example"));
        QCOMPARE(service.token(), QString("secret"));
        QCOMPARE(service.pageId(), QString("42"));
    }
}

// A connection an earlier version stored over plain HTTP to another host: its token would go
// with every request.
void TestWebDAVService::initLeavesAnUnencryptedAddressUnused() {
    // The stored address uses http and a remote host. init must refuse it while leaving the stored
    // values in place.
    auto& settings = _env->settings();
    settings.setString("webdav_url", "http://drive.example/");
    settings.setString("webdav_user", "shop.example");
    settings.setString("webdav_page_id", "42");
    _env->secure().values.insert("webdav_pass", "secret");
    awaitTask(WebDAVService::instance().init());
    auto& service = WebDAVService::instance();
    // None of the four connection fields is loaded into memory.
    QVERIFY(!service.host() && !service.username() && !service.token() && !service.pageId());
    // Exactly one console line explains why the address is ignored.
    QCOMPARE(_env->console,
             QStringList{"The stored Cloud Drive address is not used: it is neither HTTPS nor on "
                         "this computer"});
    _env->console.clear();
    // With nothing loaded, an operation throws instead of using the stored address.
    QVERIFY_THROWS_EXCEPTION(WebDAVException, awaitTask(service.listItems("/")));
    // Nothing is removed: opening the site again replaces it.
    QCOMPARE(settings.getString("webdav_url"), QString("http://drive.example/"));
    QCOMPARE(_env->secure().values.value("webdav_pass"), QString("secret"));
}

// A password found in the plain settings is loaded, copied into the secure store and removed from
// the settings file. No user is stored, so the username stays empty while the token loads.
void TestWebDAVService::initMovesPlainToken() {
    _env->settings().setString("webdav_pass", "old-plain");
    _env->settings().setString("webdav_url", "https://d.example/");
    awaitTask(WebDAVService::instance().init());
    QCOMPARE(WebDAVService::instance().token(), QString("old-plain"));
    QVERIFY(!WebDAVService::instance().username());
    QCOMPARE(_env->secure().values.value("webdav_pass"), QString("old-plain"));
    _env->settings().reload();
    QVERIFY(!_env->settings().contains("webdav_pass"));
}

// Logout clears all five connection fields in memory, all five settings keys and the whole secure
// store. An unrelated key must survive.
void TestWebDAVService::logoutForgetsEverything() {
    connectTo(_server->url());
    _env->settings().setString("other", "kept");
    awaitTask(WebDAVService::instance().logout());
    auto& service = WebDAVService::instance();
    QVERIFY(!service.host() && !service.username() && !service.token() && !service.pageId() &&
            !service.label());
    for (const char* key :
         {"webdav_url", "webdav_user", "webdav_pass", "webdav_page_id", "webdav_label"}) {
        QVERIFY2(!_env->settings().contains(key), key);
    }
    QVERIFY(_env->secure().values.isEmpty());
    QCOMPARE(_env->settings().getString("other"), QString("kept"));
    // After logout, operations fail with the same text as when nothing was ever connected.
    QCOMPARE(failure(service.listItems("/")), QString("No Cloud Drive connected."));
}

// Empty before init. After init it is built from the stored user alone, as "sites/<user>/", with
// no URL stored.
void TestWebDAVService::remotePath() {
    auto& service = WebDAVService::instance();
    QVERIFY(!service.remotePath());
    _env->settings().setString("webdav_user", "shop.example");
    awaitTask(service.init());
    QCOMPARE(service.remotePath(), QString("sites/shop.example/"));
}

// Hidden entries, a dot file and a dot folder, are left out of listings, and so is the listed
// folder itself. That leaves exactly a.txt and sub in docs.
void TestWebDAVService::listsRealFolder() {
    writeFile(_server->filePath("docs/a.txt"), "hello");
    writeFile(_server->filePath("docs/.hidden"), "x");
    writeFile(_server->filePath("docs/sub/inner.txt"), "y");
    QDir().mkpath(_server->filePath("docs/.git"));
    // The time is set on the server's file, so the listing must report it exactly, to the second,
    // in UTC.
    const QDateTime stamp(QDate(2024, 3, 9), QTime(10, 20, 30), Qt::UTC);
    {
        QFile file(_server->filePath("docs/a.txt"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    connectTo(_server->url());
    auto& service = WebDAVService::instance();
    // Leading and trailing slashes are optional: all three spellings name the same folder and give
    // the same two items.
    for (const QString& folder : {QString("/docs"), QString("/docs/"), QString("docs")}) {
        const auto items = awaitTask(service.listItems(folder));
        QCOMPARE(items.size(), 2);
        const auto& file = items[items.size() - 2];
        QCOMPARE(file.name, QString("a.txt"));
        QCOMPARE(file.path, QString("/docs/a.txt"));
        QCOMPARE(file.isCollection, false);
        // Five is the length of "hello". The folder's size below is reported as 0.
        QCOMPARE(file.size, 5);
        QCOMPARE(file.modified, stamp);
        const auto& sub = items.last();
        QCOMPARE(sub.name, QString("sub"));
        // Folder paths end in a slash and file paths do not.
        QCOMPARE(sub.path, QString("/docs/sub/"));
        QCOMPARE(sub.isCollection, true);
        QCOMPARE(sub.size, 0);
    }
    const auto root = awaitTask(service.listItems("/"));
    QCOMPARE(root.size(), 1);
    QCOMPARE(root[0].path, QString("/docs/"));
    // A missing folder fails with the status, not with an empty list.
    QCOMPARE(failure(service.listItems("/missing/")), QString("Server answered 404."));
}

// Each row mixes characters that must be percent-encoded in request paths and decoded back from
// listing hrefs: blanks, non-ASCII, URI delimiters, literal percent signs, and query and fragment
// marks.
void TestWebDAVService::roundTripOfUnusualNames_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("blank") << "My Files"
                           << "a b.txt";
    QTest::newRow("non-ascii") << "Über"
                               << "naïve café €.txt";
    QTest::newRow("uri syntax") << "a;b,c"
                                << "x&y=z+w$@!'().txt";
    QTest::newRow("percent") << "100%"
                             << "50% off.txt";
    QTest::newRow("query and fragment marks") << "q?"
                                              << "what?#1.txt";
}

void TestWebDAVService::roundTripOfUnusualNames() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    connectTo(_server->url());
    auto& service = WebDAVService::instance();
    awaitTask(service.createFolder("/", folder));
    const QByteArray bytes = "content of " + name.toUtf8();
    // The folder path is given without a trailing slash here, and with one at the second upload
    // below. Both must reach the same file.
    awaitTask(service.uploadFile("/" + folder, name, bytes));
    // The file must exist under its plain name on the server's disk, which shows the name was
    // encoded and decoded exactly once.
    QVERIFY(QFileInfo::exists(_server->filePath(folder + "/" + name)));

    const auto root = awaitTask(service.listItems("/"));
    QCOMPARE(root.size(), 1);
    QCOMPARE(root[0].name, folder);
    QCOMPARE(root[0].path, "/" + folder + "/");
    const auto items = awaitTask(service.listItems(root[0].path));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].name, name);
    QCOMPARE(items[0].path, "/" + folder + "/" + name);
    // The listed size matches the uploaded byte count.
    QCOMPARE(items[0].size, bytes.size());
    QCOMPARE(awaitTask(service.downloadFile(items[0].path)), bytes);

    // Saving again replaces the file.
    awaitTask(service.uploadFile(root[0].path, name, "v2"));
    QCOMPARE(awaitTask(service.downloadFile(items[0].path)), QByteArray("v2"));
    awaitTask(service.deleteItem(items[0].path));
    QVERIFY(!QFileInfo::exists(_server->filePath(folder + "/" + name)));
}

// Repeated or redundant requests succeed. Creating an existing folder, deleting a missing file and
// deleting a non-empty folder all complete. A missing file downloads as nullopt, while an empty
// file downloads as an empty array.
void TestWebDAVService::idempotentServerAnswers() {
    connectTo(_server->url());
    auto& service = WebDAVService::instance();
    // Creating the /quelta folder itself at the root is allowed. Only writes below it are refused,
    // as the end of streamingTransfers shows.
    awaitTask(service.createFolder("/", "quelta"));
    awaitTask(service.createFolder("/", "quelta"));
    QVERIFY(QFileInfo(_server->filePath("quelta")).isDir());
    awaitTask(service.deleteItem("/nothing-here.txt"));
    QCOMPARE(awaitTask(service.downloadFile("/nothing-here.txt")), std::nullopt);
    writeFile(_server->filePath("box/in.txt"), "x");
    awaitTask(service.deleteItem("/box/"));
    QVERIFY(!QFileInfo::exists(_server->filePath("box")));
    awaitTask(service.uploadFile("/", "empty.bin", {}));
    QCOMPARE(awaitTask(service.downloadFile("/empty.bin")), QByteArray());
}

void TestWebDAVService::streamingTransfers() {
    connectTo(_server->url());
    auto& service = WebDAVService::instance();
    // The payload is a little over 3 MiB, and its bytes change from one to the next, so a shifted,
    // dropped or repeated block would fail the comparison.
    QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 131) % 251);
    }
    const QString source = _env->dir() + "/source.bin";
    writeFile(source, bytes);
    // Uploads straight from a local file and downloads straight into one, with a blank in the
    // remote name.
    awaitTask(service.uploadLocalFile("/", "big file.bin", source));
    const QString target = _env->dir() + "/target.bin";
    QVERIFY(awaitTask(service.downloadToFile("/big file.bin", target)));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == bytes);
    // A missing file writes nothing.
    const QString none = _env->dir() + "/none.bin";
    // A missing remote file gives false, and no target file is created.
    QCOMPARE(awaitTask(service.downloadToFile("/missing.bin", none)), false);
    QVERIFY(!QFileInfo::exists(none));
    const QString empty = _env->dir() + "/empty.bin";
    writeFile(empty, {});
    // An empty local file still creates an empty file on the server.
    awaitTask(service.uploadLocalFile("/", "empty.bin", empty));
    QFileInfo uploaded(_server->filePath("empty.bin"));
    QVERIFY(uploaded.exists());
    QCOMPARE(uploaded.size(), 0);
    // A source cut short after the upload started fails it; nothing waits for the rest.
    auto cut = service.uploadLocalFile("/", "cut.bin", source);
    QVERIFY(QFile::resize(source, 1000));
    QVERIFY(failure(std::move(cut)).startsWith("Upload failed: "));
    // A missing source file fails with the same prefix. Only the first 15 characters, the prefix,
    // are compared because the reason that follows varies.
    QCOMPARE(failure(service.uploadLocalFile("/", "x", _env->dir() + "/no-such-file")).left(15),
             QString("Upload failed: "));
    // The read-only check applies to file uploads too, even though the source exists.
    QCOMPARE(failure(service.uploadLocalFile("/quelta", "x", source)),
             QString("The /quelta folder is the read-only platform documentation."));
}

void TestWebDAVService::quotaOfRealServer() {
    auto& service = WebDAVService::instance();
    // Without a connection the quota is nullopt rather than a failure.
    QCOMPARE(awaitTask(service.fetchQuota()), std::nullopt);
    connectTo(_server->url());
    // rclone names both figures but leaves them empty.
    QCOMPARE(awaitTask(service.fetchQuota()), std::nullopt);
}

// A path is read-only when its first segment is exactly "quelta", with or without a leading or
// trailing slash. Longer names, other cases, the same name deeper down, the root and the empty
// path are not read-only.
void TestWebDAVService::readOnlyPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("folder") << "/quelta" << true;
    QTest::newRow("without slash") << "quelta" << true;
    QTest::newRow("final slash") << "/quelta/" << true;
    QTest::newRow("below") << "/quelta/guide/intro.md" << true;
    QTest::newRow("below, relative") << "quelta/x" << true;
    QTest::newRow("longer name") << "/queltas" << false;
    QTest::newRow("longer name below") << "/quelta-docs/x" << false;
    QTest::newRow("other case") << "/Quelta" << false;
    QTest::newRow("inside another folder") << "/site/quelta" << false;
    QTest::newRow("root") << "/" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWebDAVService::readOnlyPath() {
    QFETCH(QString, path);
    QFETCH(bool, readOnly);
    QCOMPARE(WebDAVService::isReadOnlyPath(path), readOnly);
}

// Checks run in a fixed order: no connection first, then the read-only folder, then dot names. In
// each row, a is the parent folder or target path and b is the new name. Creating or uploading a
// dot name is "reserved". Deleting a path whose last segment starts with a dot is "system".
void TestWebDAVService::rulesBeforeAnyRequest_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    const QString none = "No Cloud Drive connected.";
    const QString readOnly = "The /quelta folder is the read-only platform documentation.";
    const QString reserved = "Names starting with a dot are reserved.";
    const QString system = "System files cannot be deleted.";
    for (const char* op : {"list", "mkcol", "put", "get", "delete"}) {
        QTest::addRow("no connection, %s", op) << false << op << "/"
                                               << "x" << none;
    }
    // The folder is read-only and the name starts with a dot, yet the missing connection is
    // reported, because it is checked first.
    QTest::newRow("no connection before read-only") << false << "mkcol"
                                                    << "/quelta"
                                                    << ".x" << none;
    QTest::newRow("mkcol in quelta") << true << "mkcol"
                                     << "/quelta"
                                     << "x" << readOnly;
    QTest::newRow("mkcol below quelta") << true << "mkcol"
                                        << "quelta/sub/"
                                        << "x" << readOnly;
    QTest::newRow("put in quelta") << true << "put"
                                   << "/quelta/"
                                   << "a.md" << readOnly;
    QTest::newRow("delete quelta") << true << "delete"
                                   << "/quelta"
                                   << "" << readOnly;
    QTest::newRow("delete in quelta") << true << "delete"
                                      << "/quelta/a.md"
                                      << "" << readOnly;
    // Read-only wins over the dot-name rule when both apply.
    QTest::newRow("read-only before dot") << true << "mkcol"
                                          << "/quelta"
                                          << ".x" << readOnly;
    QTest::newRow("mkcol dot") << true << "mkcol"
                               << "/"
                               << ".git" << reserved;
    QTest::newRow("put dot") << true << "put"
                             << "/site"
                             << ".env" << reserved;
    QTest::newRow("delete dot file") << true << "delete"
                                     << "/site/.htaccess"
                                     << "" << system;
    QTest::newRow("delete dot folder") << true << "delete"
                                       << "/.well-known/"
                                       << "" << system;
}

void TestWebDAVService::rulesBeforeAnyRequest() {
    QFETCH(bool, connected);
    QFETCH(QString, operation);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    // The 207 lets connectTo's probe succeed. Clearing the requests afterwards leaves only the
    // operation's own requests, and there must be none: every rule is decided before the network
    // is used.
    _scripted->reply(207);
    if (connected) {
        connectTo(_scripted->url());
        _scripted->requests.clear();
    }
    QCOMPARE(driveOperationFailure(operation, a, b), expected);
    QVERIFY(_scripted->requests.isEmpty());
}

// The request side of names that pass the rules: creating the read-only folder itself, dots inside
// a name, and reading a dot file in the read-only folder. Each reply call sets the answer for the
// requests that follow, so one 201 serves both MKCOLs and the PUT.
void TestWebDAVService::allowedNamesAreSent() {
    _scripted->reply(207);
    connectTo(_scripted->url());
    _scripted->requests.clear();
    auto& service = WebDAVService::instance();
    _scripted->reply(201);
    // An empty parent counts as the root, giving "MKCOL /quelta/".
    awaitTask(service.createFolder("", "quelta"));
    awaitTask(service.createFolder("/site", "a.b"));
    awaitTask(service.uploadFile("/site/", "x.txt", "bytes"));
    _scripted->reply(204);
    awaitTask(service.deleteItem("/site/folder/"));
    _scripted->reply(200, "data");
    QCOMPARE(awaitTask(service.downloadFile("/quelta/.hidden-but-readable")), QByteArray("data"));
    QCOMPARE(_scripted->requests.size(), 5);
    const auto& r = _scripted->requests;
    // MKCOL targets always end with a slash. A PUT target names the file without one.
    QCOMPARE(r[0].method + " " + r[0].target, QByteArray("MKCOL /quelta/"));
    QCOMPARE(r[1].method + " " + r[1].target, QByteArray("MKCOL /site/a.b/"));
    QCOMPARE(r[2].method + " " + r[2].target, QByteArray("PUT /site/x.txt"));
    QCOMPARE(r[2].body, QByteArray("bytes"));
    QCOMPARE(r[2].headers.value("content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(r[3].method + " " + r[3].target, QByteArray("DELETE /site/folder/"));
    QCOMPARE(r[4].method + " " + r[4].target, QByteArray("GET /quelta/.hidden-but-readable"));
    for (const auto& request : r) {
        QCOMPARE(request.headers.value("authorization"),
                 WebDAVService::_basicAuth(driveUser, drivePass).toUtf8());
        // Only PROPFIND may carry a Depth header, and no request here is a PROPFIND.
        QVERIFY(!request.headers.contains("depth") || request.method == "PROPFIND");
    }
}

// Each operation accepts only certain statuses. A listing accepts 200, mkcol only 201, upload 200,
// 201 and 204, download 200, and delete 200 and 204. A 404 means "nothing there" for download and
// delete, and 401 or 403 mean an invalid token for listing only. Every other status, including 206
// and 302, fails with the operation's own text and the status number.
void TestWebDAVService::statusTexts_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    const QString ok = "no error";
    const QString invalid = "The Cloud Drive token is no longer valid.";
    QTest::newRow("list 200") << "list" << 200 << ok;
    QTest::newRow("list 401") << "list" << 401 << invalid;
    QTest::newRow("list 403") << "list" << 403 << invalid;
    QTest::newRow("list 404") << "list" << 404 << "Server answered 404.";
    QTest::newRow("list 302") << "list" << 302 << "Server answered 302.";
    QTest::newRow("list 500") << "list" << 500 << "Server answered 500.";
    QTest::newRow("mkcol 201") << "mkcol" << 201 << ok;
    // 405 counts as done only when a Depth 0 PROPFIND finds a folder; this server answers it
    // with 405 too.
    QTest::newRow("mkcol 405, no folder there")
        << "mkcol" << 405 << "Could not create folder: \"n\" exists already and is not a folder.";
    // A 200 to MKCOL is still a failure: only 201 counts as created.
    QTest::newRow("mkcol 200") << "mkcol" << 200 << "Could not create folder (200).";
    QTest::newRow("mkcol 401") << "mkcol" << 401 << "Could not create folder (401).";
    QTest::newRow("mkcol 409") << "mkcol" << 409 << "Could not create folder (409).";
    QTest::newRow("put 200") << "put" << 200 << ok;
    QTest::newRow("put 201") << "put" << 201 << ok;
    QTest::newRow("put 204") << "put" << 204 << ok;
    QTest::newRow("put 403") << "put" << 403 << "Upload failed (403).";
    QTest::newRow("put 507") << "put" << 507 << "Upload failed (507).";
    QTest::newRow("get 200") << "get" << 200 << ok;
    // A 404 on download is not an error; the result is nullopt, as checked below.
    QTest::newRow("get 404") << "get" << 404 << ok;
    QTest::newRow("get 401") << "get" << 401 << "Download failed (401).";
    QTest::newRow("get 206") << "get" << 206 << "Download failed (206).";
    QTest::newRow("delete 200") << "delete" << 200 << ok;
    QTest::newRow("delete 204") << "delete" << 204 << ok;
    // Deleting something already gone counts as done.
    QTest::newRow("delete 404") << "delete" << 404 << ok;
    QTest::newRow("delete 403") << "delete" << 403 << "Delete failed (403).";
    QTest::newRow("delete 423") << "delete" << 423 << "Delete failed (423).";
}

void TestWebDAVService::statusTexts() {
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QString, expected);
    _scripted->reply(207);
    connectTo(_scripted->url());
    // Only a successful listing needs a parseable body: an empty multistatus gives an empty list.
    // The other rows get plain bytes.
    const QByteArray body = status == 200 && operation == "list" ? QByteArray("<multistatus/>")
                                                                 : QByteArray("file body");
    _scripted->reply(status, body, {{"WWW-Authenticate", "Basic realm=\"x\""}});
    auto& service = WebDAVService::instance();
    if (operation == "list") {
        QCOMPARE(failure(service.listItems("/")), expected);
    } else if (operation == "mkcol") {
        QCOMPARE(failure(service.createFolder("/", "n")), expected);
    } else if (operation == "put") {
        QCOMPARE(failure(service.uploadFile("/", "n", "x")), expected);
    } else if (operation == "get") {
        QCOMPARE(failure(service.downloadFile("/n")), expected);
        if (expected == "no error") {
            // For example, the 200 row returns "file body", while the 404 row returns nullopt.
            QCOMPARE(awaitTask(service.downloadFile("/n")),
                     status == 200 ? std::optional<QByteArray>(body) : std::nullopt);
        }
    } else {
        QCOMPARE(failure(service.deleteItem("/n")), expected);
    }
    // No status changes the connection.
    QVERIFY(service.token());
}

// A strong tag is sent back as If-Match, and a 412 to that PUT becomes the "changed" text. A weak
// tag sends no condition, so a 412 there is an ordinary upload failure. Without a tag there is no
// condition either.
void TestWebDAVService::conditionalSave_data() {
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("condition");
    QTest::addColumn<QString>("expected");
    const QString changed = "The file changed on the drive since you opened it.";
    QTest::newRow("strong tag, unchanged")
        << QByteArray(R"("v1")") << 201 << QByteArray(R"(if-match: "v1")") << "no error";
    QTest::newRow("strong tag, changed just before the PUT")
        << QByteArray(R"("v1")") << 412 << QByteArray(R"(if-match: "v1")") << changed;
    // A weak tag never matches in If-Match: the comparison alone decides.
    QTest::newRow("weak tag") << QByteArray(R"(W/"v1")") << 201 << QByteArray() << "no error";
    QTest::newRow("weak tag, 412 is a plain failure")
        << QByteArray(R"(W/"v1")") << 412 << QByteArray() << "Upload failed (412).";
    QTest::newRow("no tag") << QByteArray() << 204 << QByteArray() << "no error";
}

// The save's PROPFIND and its PUT as the server sees them: the PUT carries a strong tag as
// If-Match, and a 412 answer to it means the file changed.
void TestWebDAVService::conditionalSave() {
    QFETCH(QByteArray, etag);
    QFETCH(int, status);
    QFETCH(QByteArray, condition);
    QFETCH(QString, expected);
    // The first 207 answers connectTo's probe. The version XML that follows answers fileVersion.
    _scripted->reply(207);
    connectTo(_scripted->url());
    const QByteArray props =
        (etag.isEmpty() ? QByteArray() : "<D:getetag>" + etag + "</D:getetag>") +
        "<D:getcontentlength>3</D:getcontentlength>"
        "<D:getlastmodified>Mon, 01 Jan 2024 10:00:00 GMT</D:getlastmodified>";
    const QByteArray version = R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)"
                               "<D:response><D:href>/f.txt</D:href><D:propstat><D:prop>" +
                               props + "</D:prop></D:propstat></D:response></D:multistatus>";
    _scripted->reply(207, version);
    auto& service = WebDAVService::instance();
    // The tag is taken verbatim, quotes and any weak prefix included, and the size comes from
    // getcontentlength.
    const WebDAVVersion opened = awaitTask(service.fileVersion("/f.txt"));
    QCOMPARE(opened.etag, QString::fromLatin1(etag));
    QCOMPARE(opened.size, 3);
    _scripted->requests.clear();
    // The queued answers go out in order: the version XML to the save's PROPFIND, then the row's
    // status to the PUT.
    _scripted->nextResponses = {ScriptedHttpServer::response(207, version),
                                ScriptedHttpServer::response(status)};
    QCOMPARE(failure(service.uploadFile("/", "f.txt", "new", opened)), expected);
    QCOMPARE(_scripted->requests.size(), 2);
    QCOMPARE(_scripted->requests[0].method, QByteArray("PROPFIND"));
    QCOMPARE(_scripted->requests[0].headers.value("depth"), QByteArray("0"));
    const auto& put = _scripted->requests[1];
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.body, QByteArray("new"));
    QCOMPARE(put.headers.contains("if-match"), !condition.isEmpty());
    if (!condition.isEmpty()) {
        // The recorded header value is prefixed here so it can be compared with the row's
        // "if-match: ..." text.
        QCOMPARE("if-match: " + put.headers.value("if-match"), condition);
    }
}

// Tests an inactivity limit of 60 s, scaled to 1.2 s, not a limit on total time. In the last row
// 2000 bytes arrive as 10 pieces of 200 bytes every 150 ms. That takes about 1.5 s, longer than
// the limit, yet no gap exceeds 1.2 s, so it succeeds. The 5000 ms gap row stalls after its first
// piece.
void TestWebDAVService::downloadWithoutProgress_data() {
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("expected");
    const QString stalled = "Download failed: the server sent nothing for 60 seconds";
    // 60 s scaled to 1.2 s.
    QTest::newRow("no answer") << 0 << 0 << true << stalled;
    QTest::newRow("headers, then nothing") << 120 << 5000 << false << stalled;
    QTest::newRow("slow but steady") << 200 << 150 << false << "no error";
}

void TestWebDAVService::downloadWithoutProgress() {
    QFETCH(int, pieceSize);
    QFETCH(int, gapMs);
    QFETCH(bool, silent);
    QFETCH(QString, expected);
    _scripted->reply(207);
    connectTo(_scripted->url());
    // Scaled only after connecting, so the probe runs with its normal bound.
    Registry::instance().setTimeScale(0.02);
    const QByteArray body(2000, 'x');
    // The fields are the response, the initial delay, silence, the piece size and the real,
    // unscaled gap between pieces.
    ScriptedHttpServer::Script script{ScriptedHttpServer::response(200, body), 0ms, silent,
                                      pieceSize, std::chrono::milliseconds(gapMs)};
    _scripted->setScript(script);
    QCOMPARE(failure(WebDAVService::instance().downloadFile("/slow.bin")), expected);
    if (expected == "no error") {
        QCOMPARE(awaitTask(WebDAVService::instance().downloadFile("/slow.bin")), body);
    }
}

// Cancelling is done by destroying a QObject passed to the download, which this test owns and
// deletes. The silent script keeps the GET open, so only cancellation can end it.
void TestWebDAVService::cancelledDownload() {
    _scripted->reply(207);
    connectTo(_scripted->url());
    ScriptedHttpServer::Script silent;
    silent.silent = true;
    _scripted->setScript(silent);
    auto* cancel = new QObject;
    auto download = WebDAVService::instance().downloadFile("/never.bin", std::nullopt, cancel);
    // Waits, running the event loop, until the GET has been recorded, so the cancel lands
    // mid-request rather than before anything was sent.
    QTRY_VERIFY(std::any_of(_scripted->requests.cbegin(), _scripted->requests.cend(),
                            [](const auto& r) { return r.method == "GET"; }));
    delete cancel;
    QCOMPARE(failure(std::move(download)), QStringLiteral("Download failed: cancelled"));
}

// A base URL without a trailing slash becomes the target "/base/". The quota is asked with a Depth
// 0 PROPFIND whose body is exactly these 142 bytes, and with a charset in the content type, unlike
// the probe. Only the used figure is present, and it still yields a value.
void TestWebDAVService::quotaRequest() {
    _scripted->reply(207);
    connectTo(_scripted->url() + "base");
    _scripted->requests.clear();
    _scripted->reply(207, "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:propstat><d:prop>"
                          "<d:quota-used-bytes>123456789</d:quota-used-bytes></d:prop>"
                          "</d:propstat></d:response></d:multistatus>");
    const auto quota = awaitTask(WebDAVService::instance().fetchQuota());
    QVERIFY(quota);
    QCOMPARE(quota->usedBytes, 123456789);
    QCOMPARE(_scripted->requests.size(), 1);
    const auto& request = _scripted->requests[0];
    QCOMPARE(request.method + " " + request.target, QByteArray("PROPFIND /base/"));
    QCOMPARE(request.headers.value("depth"), QByteArray("0"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/xml; charset=utf-8"));
    QCOMPARE(request.body.size(), 142);
    QCOMPARE(request.body,
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\">"
                        "<D:prop><D:quota-used-bytes/><D:quota-available-bytes/></D:prop>"
                        "</D:propfind>"));
}

// Every fault gives nullopt rather than a failure: silence, an answer after the bound, an error
// status even with a good body, malformed XML, invalid UTF-8, a body cut off, and a reply that is
// not HTTP at all.
void TestWebDAVService::quotaFaults_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("silent");
    const QByteArray good = "<multistatus><quota-used-bytes>5</quota-used-bytes></multistatus>";
    QTest::newRow("never answers") << QByteArray() << 0 << true;
    // 10 s scaled by 0.02 is 200 ms; 11 s would be 220 ms.
    QTest::newRow("too late") << ScriptedHttpServer::response(207, good) << 1000 << false;
    QTest::newRow("404") << ScriptedHttpServer::response(404, good) << 0 << false;
    QTest::newRow("401") << ScriptedHttpServer::response(401, good) << 0 << false;
    QTest::newRow("malformed") << ScriptedHttpServer::response(207, "<a><b></a>") << 0 << false;
    QTest::newRow("not utf-8") << ScriptedHttpServer::response(
                                      207, "<a>\xFF</a><quota-used-bytes>5</quota-used-bytes>")
                               << 0 << false;
    // The first 150 bytes keep the status line and headers but only part of the promised body.
    QTest::newRow("cut mid-body") << QByteArray(
                                         ScriptedHttpServer::response(207, good + good).left(150))
                                  << 0 << false;
    QTest::newRow("garbage") << QByteArray("not http at all\r\n\r\n") << 0 << false;
}

void TestWebDAVService::quotaFaults() {
    QFETCH(QByteArray, response);
    QFETCH(int, delayMs);
    QFETCH(bool, silent);
    _scripted->reply(207);
    connectTo(_scripted->url());
    // Scaled after connecting, as in downloadWithoutProgress.
    Registry::instance().setTimeScale(0.02);
    _scripted->setScript({response, std::chrono::milliseconds(delayMs), silent});
    QCOMPARE(awaitTask(WebDAVService::instance().fetchQuota()), std::nullopt);
}

// Format faults in a listing carry a position. The body of the first row is 42 characters long, so
// the document ends at column 42. "<multistatus>" is 13 bytes, so the bad byte is at 13. In
// "/a%zz" the escape starts at index 2.
void TestWebDAVService::badListingReplies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("malformed xml") << QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response>")
                                   << "XML error at line 1, column 42: Premature end of document.";
    QTest::newRow("not utf-8") << QByteArray("<multistatus>\xC3\x28</multistatus>")
                               << "Invalid UTF-8 at byte 13";
    QTest::newRow("bad escape")
        << QByteArray("<multistatus><response><href>/a%zz</href><propstat><prop/></propstat>"
                      "</response></multistatus>")
        << "Invalid percent-escape at position 2 in \"/a%zz\"";
}

void TestWebDAVService::badListingReplies() {
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    _scripted->reply(207);
    connectTo(_scripted->url());
    _scripted->reply(207, body);
    try {
        awaitTask(WebDAVService::instance().listItems("/"));
        QFAIL("no error");
    } catch (const ReplyFormatError& error) {
        QCOMPARE(error.message(), expected);
    }
}

// Each response is built for a 5000-byte body but cut after 300 bytes, and then the connection
// ends. The failure must carry a reason after the prefix: the list prefix "Could not read folder:
// " is 23 characters and "Download failed: " is 17.
void TestWebDAVService::droppedMidBody() {
    _scripted->reply(207);
    connectTo(_scripted->url());
    auto& service = WebDAVService::instance();
    const QByteArray cut = ScriptedHttpServer::response(207, QByteArray(5000, 'x')).left(300);
    _scripted->setScript({cut});
    const QString list = failure(service.listItems("/"));
    QVERIFY2(list.startsWith("Could not read folder: ") && list.size() > 23, qPrintable(list));
    _scripted->setScript({ScriptedHttpServer::response(200, QByteArray(5000, 'x')).left(300)});
    const QString get = failure(service.downloadFile("/f"));
    QVERIFY2(get.startsWith("Download failed: ") && get.size() > 17, qPrintable(get));
    const QString file = _env->dir() + "/partial.bin";
    QVERIFY(failure(service.downloadToFile("/f", file)).startsWith("Download failed: "));
    // A failed download into a file leaves no partial file behind.
    QVERIFY(!QFileInfo::exists(file));
    // A server that is gone: every operation names its own failure.
    _scripted.reset();
    QVERIFY(failure(service.createFolder("/", "x")).startsWith("Could not create folder: "));
    QVERIFY(failure(service.uploadFile("/", "x", "y")).startsWith("Upload failed: "));
    QVERIFY(failure(service.deleteItem("/x")).startsWith("Delete failed: "));
    QVERIFY(failure(service.listItems("/")).startsWith("Could not read folder: "));
}

void TestWebDAVService::hugeListing() {
    _scripted->reply(207);
    connectTo(_scripted->url());
    // Builds 100000 entries. Each name carries a percent-encoded blank, and entry i has size i.
    QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i) {
        body += "<D:response><D:href>/big/file%20" + QByteArray::number(i) +
                ".txt</D:href><D:propstat><D:prop><D:getlastmodified>Sun, 06 Nov 1994 08:49:37 "
                "GMT</D:getlastmodified><D:getcontentlength>" +
                QByteArray::number(i) +
                "</D:getcontentlength><D:resourcetype/></D:prop><D:status>HTTP/1.1 200 "
                "OK</D:status></D:propstat></D:response>";
    }
    body += "</D:multistatus>";
    _scripted->reply(207, body);
    // The event loop keeps turning while the reply is read and parsed.
    int ticks = 0;
    QTimer ticker;
    // The timer fires every 5 ms only while the event loop runs inside awaitTask, so ticks counts
    // its turns during the request.
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    const auto items = awaitTask(WebDAVService::instance().listItems("/big/"));
    ticker.stop();
    QCOMPARE(items.size(), count);
    // The encoded blank is decoded, so the last entry is "file 99999.txt" with size 99999.
    QCOMPARE(items.last().name, QString("file %1.txt").arg(count - 1));
    QCOMPARE(items.last().size, count - 1);
    QVERIFY(ticks > 0);
}

void TestWebDAVService::listingInPieces_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QString>("expected");
    // Builds one response element with an empty resourcetype, which is listed as a file.
    const auto entry = [](const QByteArray& href) {
        return "<D:response><D:href>" + href +
               "</D:href><D:propstat><D:prop><D:resourcetype/></D:prop></D:propstat></D:response>";
    };
    const QByteArray head = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    // The first entry is the listed folder itself and is left out, which leaves the three names
    // expected in items.
    const QByteArray names = head + entry("/d/") + entry("/d/caf\xC3\xA9") +
                             entry("/d/\xE6\x97\xA5\xE6\x9C\xAC") +
                             entry("/d/\xF0\x9F\x98\x80%20x") + "</D:multistatus>";
    const QString items = "items: café, 日本, 😀 x";
    QTest::newRow("1-byte pieces") << ScriptedHttpServer::response(207, names) << 1 << items;
    // This row answers 200 instead of 207, and the listing is still accepted.
    QTest::newRow("3-byte pieces") << ScriptedHttpServer::response(200, names) << 3 << items;
    QTest::newRow("7-byte pieces") << ScriptedHttpServer::response(207, names) << 7 << items;
    // The first two bytes of a three-byte character, then the next piece starts with "<".
    QByteArray cutChar = head + entry("/d/a\xE6\x97") + "</D:multistatus>";
    // Byte positions are counted from the start of the body, not the response, and point at the
    // first byte of the incomplete sequence.
    const qsizetype bad = cutChar.indexOf('\xE6');
    const QByteArray cutResponse = ScriptedHttpServer::response(207, cutChar);
    QTest::newRow("bad sequence split across pieces")
        << cutResponse << 2 << QString("Invalid UTF-8 at byte %1").arg(bad);
    // The stray byte follows the last byte of names, so its index is names.size().
    QTest::newRow("bad byte in the last piece")
        << ScriptedHttpServer::response(207, names + "\xFF") << 5
        << QString("Invalid UTF-8 at byte %1").arg(names.size());
    // Three bytes are dropped from the end. The column counts characters, not bytes, hence the
    // UTF-8 decoded length minus 3.
    QTest::newRow("malformed in pieces")
        << ScriptedHttpServer::response(207, names.left(names.size() - 3)) << 4
        << QString("XML error at line 1, column %1: Premature end of document.")
               .arg(QString::fromUtf8(names).size() - 3);
    // An error status is an error whatever its body looks like.
    QTest::newRow("500 with a listing")
        << ScriptedHttpServer::response(500, names) << 3 << "Server answered 500.";
    QTest::newRow("404 with a listing")
        << ScriptedHttpServer::response(404, names) << 16 << "Server answered 404.";
    QTest::newRow("401 with a listing") << ScriptedHttpServer::response(401, names) << 16
                                        << "The Cloud Drive token is no longer valid.";
    // The reason after the prefix varies, so the expected text is only the prefix; startsWith
    // below accepts it.
    QTest::newRow("cut mid-body in pieces")
        << ScriptedHttpServer::response(207, names).chopped(40) << 16 << "Could not read folder: ";
}

// The body is parsed as it arrives, piece by piece; the result is that of the whole body.
void TestWebDAVService::listingInPieces() {
    QFETCH(QByteArray, response);
    QFETCH(int, pieceSize);
    QFETCH(QString, expected);
    _scripted->reply(207);
    connectTo(_scripted->url());
    // Only the response and the piece size are set. The other script fields keep their defaults.
    ScriptedHttpServer::Script script;
    script.response = response;
    script.pieceSize = pieceSize;
    _scripted->setScript(script);
    QString got;
    try {
        QStringList names;
        // Collects the item names, joined in listing order, into one text so rows compare
        // successes and failures the same way.
        for (const auto& item : awaitTask(WebDAVService::instance().listItems("/d"))) {
            names << item.name;
        }
        got = "items: " + names.join(", ");
    } catch (const std::exception& error) {
        // Turns any exception into its message text, so format errors, status failures and
        // transport failures can all be compared with the row's text.
        got = errorText(error);
    }
    QVERIFY2(got.startsWith(expected), qPrintable(got));
}

// Builds a test main on a core application without a GUI, which is all the service and the local
// servers need.
QTEST_GUILESS_MAIN(TestWebDAVService)
#include "tst_webdav_service.moc"
