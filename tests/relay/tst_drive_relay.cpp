/*
 * Tests the drive relay by starting it as the mount does and sending rclone-style requests through
 * it to real WebDAV servers (rclone's own, Apache's mod_dav) or to scripted ones. Relayed owns one
 * relay per case: it starts the relay with a list of site credentials, builds each site's relay
 * address, sends with that site's relay key, and cancels and finishes the relay when the case
 * ends. Where a case has to refuse, cut or watch the requests that reach a drive, a DavProxy sits
 * between the relay and the drive. The cases cover forwarding with escaped names, refusal without
 * the right key, holding the DELETE that follows a failed upload, passing redirects and broken
 * answers through unchanged, and ending with the served process.
 */
#include "drive/mount/drive_relay.h"
#include "support/apache_dav_server.h"
#include "support/await_task.h"
#include "support/dav_proxy.h"
#include "support/scripted_http_server.h"
#include "support/skip_or_fail.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

QString relayProgram() {
    // The relay program is looked for beside the test binary itself.
    return QCoreApplication::applicationDirPath() + "/quelta-drive-relay";
}

// Status stays 0 when no HTTP status came back, as with a broken connection; error then tells what
// happened.
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    // Looks up a header name case-insensitively and returns the first match, or an empty array
    // when the header is absent, so comparing with QByteArray() checks that a header is missing.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
};

// One request as rclone sends it, through a client that follows no redirect.
Answer send(QNetworkAccessManager& network, const QString& url, const QByteArray& method,
            const QByteArray& user, const QString& key, const QByteArray& body = {},
            const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    // Manual redirects make a 3xx come back as the answer itself rather than being followed by Qt.
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // An empty user sends no Authorization header at all, which is how the "no authentication"
    // case is made.
    if (!user.isEmpty()) {
        request.setRawHeader("Authorization", "Basic " + (user + ':' + key.toUtf8()).toBase64());
    }
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    // Waits up to 60 seconds; awaitTask rethrows if the wait fails.
    awaitTask(qCoro(reply.get()).waitForFinished(60s));
    Answer answer;
    // The status attribute is invalid when no HTTP answer arrived, and toInt then gives 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    return answer;
}

// A relay started as the mount starts it, for one site or two; it ends with the case.
struct Relayed {
    QList<DriveCredentials> sites;
    std::optional<DriveRelay> relay;
    QNetworkAccessManager network;

    // The sites are stored before starting because url() and send() index them by the order given
    // here. A start that throws is logged and turned into false, so QVERIFY fails only this case.
    bool start(QList<DriveCredentials> served) {
        sites = std::move(served);
        try {
            relay = awaitTask(DriveRelay::start(relayProgram(), sites));
        } catch (const std::exception& e) {
            qWarning().noquote() << "The relay did not start:" << errorText(e);
            return false;
        }
        return true;
    }
    // Cancels the relay and waits up to 20 seconds for it to finish, so no relay process outlives
    // its case.
    ~Relayed() {
        if (relay) {
            relay->cancel();
            awaitTask(relay->finish(20s));
        }
    }
    // addressFor maps the site's drive URL to the relay's address for it, and the path is appended
    // unchanged.
    QString url(qsizetype site, const QString& path) const {
        return relay->addressFor(sites[site].url) + path;
    }
    Answer send(qsizetype site, const QByteArray& method, const QString& path,
                const QByteArray& body = {},
                const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
        // The relay is reached with the site's username but the relay's own key for that site,
        // never the drive's password.
        return ::send(network, url(site, path), method, sites[site].username.toUtf8(),
                      relay->keyOf(site), body, headers);
    }
    QList<DriveRelay::Failure> failures() const {
        // A missing failure record counts as no failures.
        return awaitTask(DriveRelay::failures(relay->record()))
            .value_or(QList<DriveRelay::Failure>{});
    }
};

// The URL is given apart from the server so that a case can point a site at a proxy while keeping
// the server's credentials.
DriveCredentials siteOf(const QString& id, const LocalDavServer& server, const QString& url) {
    return DriveCredentials{id, url, server.user(), server.password()};
}

QList<QByteArray> methodsOf(const QList<DavProxy::Request>& requests) {
    QList<QByteArray> methods;
    for (const DavProxy::Request& request : requests) {
        methods.append(request.method);
    }
    return methods;
}

} // namespace

// The relay between rclone and the drives, run as the mount runs it, in front of real servers.
class TestDriveRelay : public QObject {
    Q_OBJECT

private slots:
    void forwardsEveryRequestToItsSitesDrive_data();
    void forwardsEveryRequestToItsSitesDrive();
    void refusesARequestWithoutItsKey_data();
    void refusesARequestWithoutItsKey();
    void keepsTheDrivesFileAfterAFailedUpload_data();
    void keepsTheDrivesFileAfterAFailedUpload();
    void aDeleteAfterAnUploadThatWentThroughReachesTheDrive();
    void followsNoRedirect_data();
    void followsNoRedirect();
    void breaksOffAnAnswerThatTheDriveBreaksOff();
    void anUploadTheClientGivesUpNeverCountsAsTheFile();
    void endsWithTheProcessItServes();
};

void TestDriveRelay::forwardsEveryRequestToItsSitesDrive_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("rclone at the root") << "rclone";
    QTest::newRow("Apache below a base path") << "apache";
}

void TestDriveRelay::forwardsEveryRequestToItsSitesDrive() {
    QFETCH(QString, server);
    TestEnv env;
    std::unique_ptr<LocalDavServer> drive;
    if (server == "rclone") {
        drive = std::make_unique<WebDavServer>("alpha.example", "tok-alpha");
    } else {
        drive = std::make_unique<ApacheDavServer>("alpha.example", "tok-alpha");
    }
    WebDavServer other("beta.example", "tok-beta");
    // Site 0 below is the drive under test, site 1 the second rclone server.
    SKIP_OR_FAIL_WITHOUT(drive->start(), "the server does not run here");
    QVERIFY(other.start());
    QVERIFY(writeFile(other.filePath("beta.txt"), "beta's own"));
    Relayed r;
    QVERIFY(r.start({siteOf("a", *drive, drive->url()), siteOf("b", other, other.url())}));

    // Bytes of every kind, under a name that needs escapes, arrive and come back unchanged.
    QByteArray bytes("line one\r\nline two\n\0tail", 24);
    // The explicit length of 24 keeps the embedded NUL and the "tail" after it; 300 KiB of 0xfe
    // bytes, which are not valid UTF-8, follow.
    bytes += QByteArray(300 * 1024, '\xfe');
    // The name is sent already escaped; the drive must store it decoded, as the check on "a
    // b+ü.txt" below shows, with the plus kept as a plus.
    const QString name = "a b+%C3%BC.txt";
    QCOMPARE(r.send(0, "MKCOL", "docs/").status, 201);
    const Answer put = r.send(0, "PUT", "docs/" + name, bytes);
    // Either 201 (created) or 204 (replaced) counts as a stored upload.
    QVERIFY2(put.status == 201 || put.status == 204, QByteArray::number(put.status));
    QCOMPARE(readFile(drive->filePath("docs/a b+ü.txt")), bytes);
    const Answer got = r.send(0, "GET", "docs/" + name);
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body, bytes);

    // A listing names the entries on the relay's own paths, which are the drive's.
    const Answer listed = r.send(0, "PROPFIND", "docs/", {}, {{"Depth", "1"}});
    QCOMPARE(listed.status, 207);
    // For Apache the base path is "/dav/", so the listing must name entries under it; either an
    // escaped or a raw space is accepted.
    const QString basePath = QUrl(drive->url()).path();
    QVERIFY2(listed.body.contains((basePath + "docs/a%20b").toUtf8()) ||
                 listed.body.contains((basePath + "docs/a b").toUtf8()),
             listed.body.constData());

    // A move names its target on the relay; the drive gets it on itself.
    const QString target = r.url(0, "docs/moved.txt");
    const Answer moved = r.send(0, "MOVE", "docs/" + name, {}, {{"Destination", target.toUtf8()}});
    QVERIFY2(moved.status == 201 || moved.status == 204, QByteArray::number(moved.status));
    QCOMPARE(readFile(drive->filePath("docs/moved.txt")), bytes);
    QVERIFY(!QFile::exists(drive->filePath("docs/a b+ü.txt")));
    QCOMPARE(r.send(0, "DELETE", "docs/moved.txt").status, 204);
    QVERIFY(!QFile::exists(drive->filePath("docs/moved.txt")));

    // The other site's key reaches the other site's drive.
    const Answer beta = r.send(1, "GET", "beta.txt");
    QCOMPARE(beta.status, 200);
    QCOMPARE(beta.body, QByteArray("beta's own"));
}

// "beta's key" and "alpha's key" are markers that the test replaces with real relay keys, which
// exist only after the relay has started.
void TestDriveRelay::refusesARequestWithoutItsKey_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("key");
    QTest::newRow("no authentication") << QByteArray() << QString();
    QTest::newRow("a wrong key") << QByteArray("alpha.example") << "not-the-key";
    QTest::newRow("the drive's own token") << QByteArray("alpha.example") << "tok-alpha";
    QTest::newRow("another site's key") << QByteArray("alpha.example") << "beta's key";
    QTest::newRow("the key under another name") << QByteArray("gamma.example") << "alpha's key";
}

void TestDriveRelay::refusesARequestWithoutItsKey() {
    QFETCH(QByteArray, user);
    QFETCH(QString, key);
    TestEnv env;
    WebDavServer alpha("alpha.example", "tok-alpha");
    WebDavServer beta("beta.example", "tok-beta");
    QVERIFY(alpha.start() && beta.start());
    QVERIFY(writeFile(alpha.filePath("index.html"), "alpha's page"));
    // The proxy records everything that reaches alpha, so the test can check that no refused
    // request got to the drive.
    DavProxy proxy(alpha.url(), {});
    QVERIFY(proxy.listen());
    Relayed r;
    QVERIFY(r.start({siteOf("a", alpha, proxy.url()), siteOf("b", beta, beta.url())}));
    if (key == "beta's key") {
        key = r.relay->keyOf(1);
    } else if (key == "alpha's key") {
        key = r.relay->keyOf(0);
    }
    // Each method is sent with the body "x"; all three must be refused with 401 before anything is
    // forwarded.
    for (const QByteArray method : {"GET", "DELETE", "PUT"}) {
        const Answer answer = send(r.network, r.url(0, "index.html"), method, user, key, "x");
        QCOMPARE(answer.status, 401);
    }
    QCOMPARE(methodsOf(proxy.requests), QList<QByteArray>());
    QCOMPARE(readFile(alpha.filePath("index.html")), QByteArray("alpha's page"));
    // Nor does the program's own key open a drive.
    const Answer control = send(r.network, r.url(0, "index.html"), "GET", "alpha.example",
                                r.relay->record().controlKey);
    QCOMPARE(control.status, 401);
}

void TestDriveRelay::keepsTheDrivesFileAfterAFailedUpload_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("existing");
    // 0: the connection breaks in the middle of the body.
    for (const int status : {507, 403, 423, 401, 0}) {
        for (const bool existing : {true, false}) {
            const QString what = status == 0 ? QStringLiteral("cut") : QString::number(status);
            QTest::addRow("%s, %s", qPrintable(what), existing ? "overwrite" : "new file")
                << status << existing;
        }
    }
}

void TestDriveRelay::keepsTheDrivesFileAfterAFailedUpload() {
    QFETCH(int, status);
    QFETCH(bool, existing);
    TestEnv env;
    // rclone's own server writes what came of a cut body as the file; Apache keeps the old file.
    ApacheDavServer drive("alpha.example", "tok-alpha");
    SKIP_OR_FAIL_WITHOUT(drive.start(), "Apache with mod_dav does not run here");
    if (existing) {
        QVERIFY(writeFile(drive.filePath("index.html"), "<h1>Old</h1>"));
    }
    // The proxy makes PUTs fail on demand and shows which DELETEs were forwarded.
    DavProxy proxy(drive.url(), {});
    QVERIFY(proxy.listen());
    Relayed r;
    QVERIFY(r.start({siteOf("a", drive, proxy.url())}));
    if (status == 0) {
        // A cut body reaches Apache with its full length announced but only half of it sent.
        proxy.cutBodies("PUT", true);
    } else {
        proxy.refuse("PUT", status);
    }

    // What rclone sends: the upload, which fails, and a moment later the DELETE of that path.
    const Answer put = r.send(0, "PUT", "index.html", QByteArray(64 * 1024, 'N'));
    // A cut upload comes back from the relay as 502; a refusal comes back with the drive's own
    // status.
    QCOMPARE(put.status, status == 0 ? 502 : status);
    const Answer removed = r.send(0, "DELETE", "index.html");
    // The relay answers this DELETE with 204 without forwarding it, as the check on
    // proxy.forwarded below confirms.
    QCOMPARE(removed.status, 204);
    // The drive is left as it was: the old file still there, or still nothing on a new path.
    QCOMPARE(QFile::exists(drive.filePath("index.html")), existing);
    if (existing) {
        QCOMPARE(readFile(drive.filePath("index.html")), QByteArray("<h1>Old</h1>"));
    }
    QVERIFY(!methodsOf(proxy.forwarded).contains("DELETE"));
    const QList<DriveRelay::Failure> failures = r.failures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0].site, QString("alpha.example"));
    QCOMPARE(failures[0].path, QString("index.html"));
    QCOMPARE(failures[0].status, status);
    // The single failure records the site, path and status, and that the DELETE after it was held.
    QVERIFY(failures[0].deleteHeld);

    // The user's own DELETE, later, goes through.
    proxy.refuse("PUT", 0);
    proxy.cutBodies("PUT", false);
    // This DELETE is forwarded; with no file on the drive it answers 404.
    QCOMPARE(r.send(0, "DELETE", "index.html").status, existing ? 204 : 404);
    QVERIFY(methodsOf(proxy.forwarded).contains("DELETE"));
    QVERIFY(!QFile::exists(drive.filePath("index.html")));
    // Once the DELETE has gone through, the failure record is empty again.
    QCOMPARE(r.failures(), QList<DriveRelay::Failure>());
}

void TestDriveRelay::aDeleteAfterAnUploadThatWentThroughReachesTheDrive() {
    TestEnv env;
    WebDavServer drive("alpha.example", "tok-alpha");
    QVERIFY(drive.start());
    QVERIFY(writeFile(drive.filePath("index.html"), "<h1>Old</h1>"));
    DavProxy proxy(drive.url(), {});
    QVERIFY(proxy.listen());
    Relayed r;
    QVERIFY(r.start({siteOf("a", drive, proxy.url())}));
    // A first upload refused with 507 records one failure.
    proxy.refuse("PUT", 507);
    QCOMPARE(r.send(0, "PUT", "index.html", "<h1>New</h1>").status, 507);
    QCOMPARE(r.failures().size(), 1);
    // The drive takes the change again: the failure is gone, and a DELETE is the user's.
    proxy.refuse("PUT", 0);
    // A later upload of the same path that succeeds clears that failure, so the next DELETE is
    // taken as the user's and forwarded.
    const int sent = r.send(0, "PUT", "index.html", "<h1>New</h1>").status;
    QVERIFY2(sent == 201 || sent == 204, QByteArray::number(sent));
    QCOMPARE(readFile(drive.filePath("index.html")), QByteArray("<h1>New</h1>"));
    QCOMPARE(r.failures(), QList<DriveRelay::Failure>());
    QCOMPARE(r.send(0, "DELETE", "index.html").status, 204);
    QVERIFY(!QFile::exists(drive.filePath("index.html")));
}

void TestDriveRelay::followsNoRedirect_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("302 of a GET") << 302 << QByteArray("GET");
    QTest::newRow("307 of a PUT") << 307 << QByteArray("PUT");
    QTest::newRow("301 of a PROPFIND") << 301 << QByteArray("PROPFIND");
}

void TestDriveRelay::followsNoRedirect() {
    QFETCH(int, status);
    QFETCH(QByteArray, method);
    TestEnv env;
    ScriptedHttpServer elsewhere;
    ScriptedHttpServer drive;
    QVERIFY(elsewhere.listen() && drive.listen());
    elsewhere.reply(200, "somewhere else");
    // The drive answers with a redirect to the second server plus a header of its own, to tell
    // dropped headers from kept ones.
    drive.reply(status, "moved",
                {{"Location", (elsewhere.url() + "collect").toUtf8()}, {"X-Drive", "kept"}});
    const DriveCredentials site{"a", drive.url(), "alpha.example", "tok-alpha"};
    Relayed r;
    QVERIFY(r.start({site}));
    const Answer answer = r.send(0, method, "index.html", "body");
    QCOMPARE(answer.status, status);
    // The relay's answer carries no Location header while other drive headers pass through.
    QCOMPARE(answer.header("Location"), QByteArray());
    QCOMPARE(answer.header("X-Drive"), QByteArray("kept"));
    QCOMPARE(drive.requests.size(), 1);
    // The drive received exactly one request, authenticated with the drive's own username and
    // token, not the relay key.
    QCOMPARE(drive.requests[0].headers.value("authorization"),
             "Basic " + QByteArray("alpha.example:tok-alpha").toBase64());
    // Nothing reached the redirect target, so neither the relay nor the client followed it.
    QCOMPARE(elsewhere.requests.size(), 0);
}

void TestDriveRelay::breaksOffAnAnswerThatTheDriveBreaksOff() {
    TestEnv env;
    ScriptedHttpServer drive;
    QVERIFY(drive.listen());
    // The drive announces 1000 bytes and closes after 400.
    ScriptedHttpServer::Script script;
    // The scripted answer announces 1000 bytes but sends only 400 before the connection closes.
    script.response = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
                      QByteArray(400, 'x');
    drive.setScript(script);
    Relayed r;
    QVERIFY(r.start({DriveCredentials{"a", drive.url(), "alpha.example", "tok-alpha"}}));
    const Answer answer = r.send(0, "GET", "index.html");
    // Never a shorter file that looks whole.
    QVERIFY2(answer.error != QNetworkReply::NoError, qPrintable(QString::number(answer.error)));
}

void TestDriveRelay::anUploadTheClientGivesUpNeverCountsAsTheFile() {
    TestEnv env;
    ApacheDavServer drive("alpha.example", "tok-alpha");
    SKIP_OR_FAIL_WITHOUT(drive.start(), "Apache with mod_dav does not run here");
    QVERIFY(writeFile(drive.filePath("index.html"), "<h1>Old</h1>"));
    Relayed r;
    QVERIFY(r.start({siteOf("a", drive, drive.url())}));
    // rclone announces a body, sends half of it and goes away.
    QTcpSocket client;
    // A raw socket is used because QNetworkAccessManager cannot send a partial body and then
    // vanish.
    client.connectToHost(QHostAddress::LocalHost, r.relay->port());
    QVERIFY(client.waitForConnected(10000));
    const QByteArray auth = ("alpha.example:" + r.relay->keyOf(0).toUtf8()).toBase64();
    // The request line uses the path of the site's relay URL; 200000 bytes are announced and
    // 100000 sent.
    client.write("PUT " + QUrl(r.url(0, "index.html")).path().toUtf8() +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + auth +
                 "\r\nContent-Length: 200000\r\n\r\n" + QByteArray(100000, 'N'));
    QVERIFY(client.waitForBytesWritten(10000));
    // Apache takes the body into a file of its own beside the old one.
    const auto receiving = [&] {
        // Apache's temporary upload file starts with a dot, so the Hidden filter is needed to list
        // it.
        return !QDir(drive.root()).entryList({".davfs.tmp*"}, QDir::Files | QDir::Hidden).isEmpty();
    };
    // Waiting until Apache is receiving ensures the abort happens mid-upload rather than before
    // the request reached the drive.
    QTRY_VERIFY_WITH_TIMEOUT(receiving(), 15000);
    client.abort();
    // The abandoned upload must be recorded as one failure, and the old file must stay.
    QTRY_COMPARE_WITH_TIMEOUT(r.failures().size(), 1, 15000);
    QCOMPARE(readFile(drive.filePath("index.html")), QByteArray("<h1>Old</h1>"));
    // rclone's DELETE after its failed upload is held too.
    QCOMPARE(r.send(0, "DELETE", "index.html").status, 204);
    QCOMPARE(readFile(drive.filePath("index.html")), QByteArray("<h1>Old</h1>"));
}

void TestDriveRelay::endsWithTheProcessItServes() {
    TestEnv env;
    WebDavServer drive("alpha.example", "tok-alpha");
    QVERIFY(drive.start());
    QVERIFY(writeFile(drive.filePath("index.html"), "alpha's page"));

    // A relay whose rclone never came ends at once.
    {
        // This relay is started without Relayed and is never given a process to serve, so cancel
        // alone must end it.
        DriveRelay relay =
            awaitTask(DriveRelay::start(relayProgram(), {siteOf("a", drive, drive.url())}));
        relay.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(relay.ended(), 15000);
        awaitTask(relay.finish(1s));
    }

    // A relay serves its rclone as long as that runs, and ends once it has ended.
    QProcess served;
    // A long-running sleep process is the served process; killing it must end the relay.
    served.start("sleep", {"600"});
    QVERIFY(served.waitForStarted(10000));
    Relayed r;
    QVERIFY(r.start({siteOf("a", drive, drive.url())}));
    // From here the relay's life is tied to the process with this id.
    r.relay->serve(served.processId());
    QCOMPARE(r.send(0, "GET", "index.html").body, QByteArray("alpha's page"));
    // The relay is still running while the served process lives.
    QVERIFY(!r.relay->ended());
    served.kill();
    QVERIFY(served.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(r.relay->ended(), 15000);
}

QTEST_GUILESS_MAIN(TestDriveRelay)
#include "tst_drive_relay.moc"
