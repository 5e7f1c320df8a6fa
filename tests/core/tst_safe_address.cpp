/*
 * Table-driven checks of SafeAddress::isSafe and of the Hosts base addresses that environment
 * variables may replace. Each addresses row pairs a URL text with whether isSafe should accept it.
 * Each replacedBase row sets both replacement variables to one value. It then expects either that
 * value as the API and profile base, or the built-in https host when refused, together with the
 * list of refused variable names. A scope guard unsets both variables when a row ends, so no row
 * sees the previous row's environment.
 */
#include "core/hosts.h"
#include "core/safe_address.h"

#include <QScopeGuard>
#include <QTest>

// Where a secret may go: HTTPS anywhere, plain HTTP only to a loopback host; and the backend's
// replaced base addresses, which carry the login key, under the same rule.
class TestSafeAddress : public QObject {
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void replacedBase_data();
    void replacedBase();
};

void TestSafeAddress::addresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << "https://drive.example/dav/" << true;
    // Scheme and host are expected to compare without regard to case, as the capitals rows show.
    QTest::newRow("https in capitals") << "HTTPS://drive.example/" << true;
    QTest::newRow("https with a port") << "https://drive.example:8443/" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/" << true;
    QTest::newRow("http to 127.4.5.6") << "http://127.4.5.6/" << true;
    QTest::newRow("http to ::1") << "http://[::1]:8080/" << true;
    QTest::newRow("http to localhost") << "http://localhost:8080/" << true;
    QTest::newRow("http to LOCALHOST") << "http://LOCALHOST/" << true;
    QTest::newRow("http to a named host") << "http://drive.example/dav/" << false;
    QTest::newRow("http to a LAN address") << "http://192.168.1.5/" << false;
    QTest::newRow("http to 128.0.0.1") << "http://128.0.0.1/" << false;
    QTest::newRow("http to 0.0.0.0") << "http://0.0.0.0/" << false;
    QTest::newRow("http to a localhost subdomain") << "http://a.localhost/" << false;
    QTest::newRow("http to a name beginning with localhost")
        << "http://localhost.drive.example/" << false;
    QTest::newRow("http to a name beginning with 127") << "http://127.0.0.1.example/" << false;
    QTest::newRow("no scheme") << "drive.example/dav/" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
    QTest::newRow("webdav scheme") << "dav://drive.example/" << false;
    QTest::newRow("file") << "file:///home/u/" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // An https scheme alone is not enough: a URL whose host is empty is refused.
    QTest::newRow("https without a host") << "https:///dav/" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSafeAddress::addresses() {
    QFETCH(QString, address);
    QFETCH(bool, safe);
    QCOMPARE(SafeAddress::isSafe(QUrl(address)), safe);
}

void TestSafeAddress::replacedBase_data() {
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QString>("base"); // empty: the built-in host
    QTest::newRow("plain HTTP to loopback")
        << QByteArray("http://127.0.0.1:8080/x") << "http://127.0.0.1:8080";
    QTest::newRow("HTTPS to another host")
        << QByteArray("https://api.dev.example") << "https://api.dev.example";
    // An empty base column means the replacement must be refused, because plain HTTP is going to a
    // host that is not loopback.
    QTest::newRow("plain HTTP to another host") << QByteArray("http://api.dev.example") << "";
    QTest::newRow("plain HTTP to a LAN address") << QByteArray("http://10.0.0.2:8080") << "";
    QTest::newRow("no scheme") << QByteArray("127.0.0.1:8080") << "";
}

void TestSafeAddress::replacedBase() {
    QFETCH(QByteArray, replacement);
    QFETCH(QString, base);
    // Rows expect different bases from one process, so Hosts has to read the variables anew on
    // these calls.
    qputenv("QUELTA_API_BASE", replacement);
    qputenv("QUELTA_PROFILE_BASE", replacement);
    const auto restore = qScopeGuard([] {
        qunsetenv("QUELTA_API_BASE");
        qunsetenv("QUELTA_PROFILE_BASE");
    });
    const QString builtInApi = "https://" + Hosts::apiHostName();
    const QString builtInProfile = "https://" + Hosts::profileHostName();
    QCOMPARE(Hosts::apiBase().toString(), base.isEmpty() ? builtInApi : base);
    QCOMPARE(Hosts::profileBase().toString(), base.isEmpty() ? builtInProfile : base);
    // apiUrl appends the path to whichever base won, so a refused replacement also keeps requests
    // on the built-in host.
    QCOMPARE(Hosts::apiUrl("/api.php").toString(),
             (base.isEmpty() ? builtInApi : base) + "/api.php");
    // A refused row names both variables, in this order; an accepted one names none.
    const QStringList refused =
        base.isEmpty() ? QStringList{"QUELTA_API_BASE", "QUELTA_PROFILE_BASE"} : QStringList{};
    QCOMPARE(Hosts::refusedReplacements(), refused);
}

QTEST_GUILESS_MAIN(TestSafeAddress)
#include "tst_safe_address.moc"
