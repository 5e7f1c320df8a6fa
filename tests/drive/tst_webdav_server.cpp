/*
 * Starts real rclone WebDAV servers and probes them with PROPFIND requests that carry Basic
 * credentials, sent and awaited by status(). The tests check that two servers run side by side on
 * separate ports and folders and that each accepts only its own user and password. They also check
 * that stop() leaves nothing answering, and that a start whose chosen port was taken by another
 * server in the meantime ends up on a port of its own.
 */
#include "support/webdav_server.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The test fixture itself: a real rclone WebDAV server that checks Basic authentication.
class TestWebDavServer : public QObject {
    Q_OBJECT

private slots:
    void twoServersAtOnce();
    void stopClosesThePort();
    void aPortTakenMeanwhileIsNotTakenForOurs();

private:
    // Sends a PROPFIND for url with Depth 0 and the given Basic credentials, waits for the answer
    // in a local event loop and returns its HTTP status, which is 207 on success and 401 on
    // refused credentials.
    int status(const QString& url, const QByteArray& user, const QByteArray& password);
    QNetworkAccessManager _network;
};

int TestWebDavServer::status(const QString& url, const QByteArray& user,
                             const QByteArray& password) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Authorization", "Basic " + (user + ":" + password).toBase64());
    request.setRawHeader("Depth", "0");
    // Manual stops the network manager from answering a challenge with credentials cached from an
    // earlier call, so each call tests exactly the pair it was given.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = _network.sendCustomRequest(request, "PROPFIND");
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // A reply with no HTTP status, as when nothing listens on the port, gives an invalid value,
    // which converts to 0.
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return code;
}

void TestWebDavServer::twoServersAtOnce() {
    // The password holds a non-ASCII letter, a space and a colon, so the Basic header must carry
    // it byte for byte.
    WebDavServer a("alice", "pä ss:1");
    WebDavServer b("bob", "secret-b");
    QVERIFY2(a.start(), qPrintable(a.errorString()));
    QVERIFY2(b.start(), qPrintable(b.errorString()));
    QVERIFY(a.port() != b.port());
    QVERIFY(a.root() != b.root());

    QCOMPARE(status(a.url(), "alice", "pä ss:1"), 207);
    QCOMPARE(status(a.url(), "alice", "wrong"), 401);
    // Bob's valid credentials are refused by alice's server: the two servers share no users.
    QCOMPARE(status(a.url(), "bob", "secret-b"), 401);
    QCOMPARE(status(b.url(), "bob", "secret-b"), 207);

    // Files put in the folder are served at once.
    QFile file(b.filePath("hello.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hi");
    file.close();
    QCOMPARE(status(b.url() + "hello.txt", "bob", "secret-b"), 207);
}

void TestWebDavServer::stopClosesThePort() {
    WebDavServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString url = server.url();
    QCOMPARE(status(url, "U", "P"), 207);
    server.stop();
    QVERIFY(!server.isRunning());
    // No HTTP answer at all, so status() returns 0 rather than an error code.
    QCOMPARE(status(url, "U", "P"), 0);
}

void TestWebDavServer::aPortTakenMeanwhileIsNotTakenForOurs() {
    // Another server takes the port chosen for ours before ours binds it, as a server of a test
    // running alongside may: what then answers there is not ours.
    WebDavServer other("other", "other-password");
    bool otherStarted = false;
    QTemporaryDir root;
    LocalServerProcess ours;
    // Called by ours.start with each port it tries; only the first call, while preferredPort is
    // still 0, starts the other server on that port, so ours then finds it taken and moves on to
    // another port.
    const auto args = [&](quint16 port) {
        if (other.preferredPort == 0) {
            other.preferredPort = port;
            otherStarted = other.start();
        }
        return QStringList{"serve", "webdav", root.path(), "--addr",
                           QStringLiteral("127.0.0.1:%1").arg(port)};
    };
    QVERIFY2(ours.start(QStandardPaths::findExecutable("rclone"), args,
                        QProcessEnvironment::systemEnvironment(), std::chrono::seconds(20)),
             qPrintable(ours.errorString()));
    QVERIFY2(otherStarted, qPrintable(other.errorString()));
    QCOMPARE(other.port(), other.preferredPort);
    QVERIFY(ours.port() != other.port());
    // Ours asks for no password; the other one does.
    QCOMPARE(status(QStringLiteral("http://127.0.0.1:%1/").arg(ours.port()), "any", "any"), 207);
    QCOMPARE(status(other.url(), "any", "any"), 401);
}

QTEST_GUILESS_MAIN(TestWebDavServer)
#include "tst_webdav_server.moc"
