#include "platform/linux/xdg_url_opener.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// The desktop's URL handler is handed only an address a browser should open: https, or plain
// http on this computer (the stand-in platform's pages). Anything else fails without running
// it.
class TestUrlOpener : public QObject {
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
};

void TestUrlOpener::addresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("a site's page") << "https://bottega.quelta.example" << true;
    QTest::newRow("the stand-in's bridge page")
        << "http://127.0.0.1:8080/admin/social-login-bridge.html?port=1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a user name that forms no address") << "https://" << false;
    QTest::newRow("a local file") << "file:///etc/passwd" << false;
    QTest::newRow("a script") << "javascript:alert(1)" << false;
    QTest::newRow("plain http elsewhere") << "http://bottega.quelta.example" << false;
    QTest::newRow("another scheme") << "smb://server/share" << false;
    QTest::newRow("an option") << "--help" << false;
}

void TestUrlOpener::addresses() {
    QFETCH(QString, address);
    QFETCH(bool, opened);
    // A recording stand-in for the desktop's xdg-open, first on the search path.
    QTemporaryDir bin;
    QFile script(bin.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s|\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });

    XdgUrlOpener opener;
    QCOMPARE(awaitTask(opener.openUrl(QUrl(address))), opened);
    // A control address after it: once its line is there, the first one's would be too.
    QVERIFY(awaitTask(opener.openUrl(QUrl("https://control.example"))));
    const auto lines = [&bin] {
        QFile record(bin.filePath("opened"));
        return record.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    };
    QTRY_VERIFY(lines().contains("https://control.example|"));
    const QStringList expected =
        opened ? QStringList{QUrl(address).toString(QUrl::FullyEncoded) + "|"} : QStringList();
    QTRY_COMPARE(lines().size(), expected.size() + 1);
    QCOMPARE(QStringList(lines()).filter("control.example").size(), 1);
    if (opened) {
        QVERIFY(lines().contains(expected.first()));
    }
}

QTEST_GUILESS_MAIN(TestUrlOpener)
#include "tst_url_opener.moc"
