/*
 * Checks how WebdavEndpoint::current() picks its endpoint. An override from the environment is
 * taken only when it is plain HTTP to a loopback host or HTTPS to any host, with no credentials
 * and no query; a trailing slash is added when it is missing. Any other value gives way to
 * builtIn(). Each data row sets or clears the variable, reads current() once, clears the variable
 * again and compares the result.
 */
#include "core/webdav_endpoint.h"
#include "support/test_env.h"

#include <QTest>

// The endpoint the instructions give: the build setting, or the environment's replacement when
// it is safe to send a drive's token to.
class TestWebdavEndpoint : public QObject {
    Q_OBJECT
private slots:
    void replacement_data();
    void replacement();
};

void TestWebdavEndpoint::replacement_data() {
    QTest::addColumn<QByteArray>("variable"); // empty: not set
    QTest::addColumn<QString>("endpoint");    // empty: the build setting
    QTest::newRow("not set") << QByteArray() << QString();
    QTest::newRow("loopback") << QByteArray("http://127.0.0.1:8080/") << "http://127.0.0.1:8080/";
    QTest::newRow("loopback without the slash")
        << QByteArray("http://127.0.0.1:8080") << "http://127.0.0.1:8080/";
    QTest::newRow("localhost below a path")
        << QByteArray("http://localhost:9/dav") << "http://localhost:9/dav/";
    QTest::newRow("IPv6 loopback") << QByteArray("http://[::1]:81/") << "http://[::1]:81/";
    QTest::newRow("https anywhere")
        << QByteArray("https://drive.example.org") << "https://drive.example.org/";
    QTest::newRow("plain HTTP to another host")
        << QByteArray("http://drive.example.org/") << QString();
    // The host only starts with a loopback address, so it counts as another host and is refused.
    QTest::newRow("plain HTTP to a name ending in a loopback address")
        << QByteArray("http://127.0.0.1.example.org/") << QString();
    QTest::newRow("another scheme") << QByteArray("ftp://127.0.0.1/") << QString();
    QTest::newRow("with credentials") << QByteArray("https://u:p@drive.example.org/") << QString();
    QTest::newRow("with a query") << QByteArray("https://drive.example.org/?a=1") << QString();
    QTest::newRow("not an address") << QByteArray("drive") << QString();
}

void TestWebdavEndpoint::replacement() {
    QFETCH(QByteArray, variable);
    QFETCH(QString, endpoint);
    TestEnv env;
    if (variable.isEmpty()) {
        qunsetenv("QUELTA_WEBDAV_ENDPOINT");
    } else {
        qputenv("QUELTA_WEBDAV_ENDPOINT", variable);
    }
    const QString current = WebdavEndpoint::current();
    // The variable is cleared straight after the read and before any check. A failing QCOMPARE
    // returns early, and this order keeps the variable from leaking into later rows.
    qunsetenv("QUELTA_WEBDAV_ENDPOINT");
    QCOMPARE(current, endpoint.isEmpty() ? WebdavEndpoint::builtIn() : endpoint);
    // Whatever the row, the built-in endpoint itself must use HTTPS.
    QVERIFY(WebdavEndpoint::builtIn().startsWith(QLatin1String("https://")));
}

QTEST_GUILESS_MAIN(TestWebdavEndpoint)
#include "tst_webdav_endpoint.moc"
