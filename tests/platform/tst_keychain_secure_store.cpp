#include "core/app_error.h"
#include "core/registry.h"
#include "platform/impl/keychain_secure_store.h"
#include "platform/linux/start_up_warm_up.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QProcess>
#include <QtTest>

// A keyring that holds the Secret Service's bus name but never answers: every call gives up
// after its bound with a clear text, instead of the bus's own time-outs of half a minute each.
class TestKeychainSecureStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void silentKeyringFailsWithinTheBound_data();
    void silentKeyringFailsWithinTheBound();

private:
    QProcess _bus;
    QProcess _silent;
};

void TestKeychainSecureStore::initTestCase() {
    // A session bus of our own, set before anything in this process talks to a bus.
    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address")});
    QVERIFY2(_bus.waitForStarted(5000), "dbus-daemon is missing: run scripts/setup");
    QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine(), 5000);
    const QByteArray address = _bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
    _silent.setProcessEnvironment(environment);
    _silent.start(QStringLiteral(QUELTA_BINARY_DIR "/tests/silent_secret_service"), {});
    QVERIFY(_silent.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(_silent.canReadLine(), 5000);
    QCOMPARE(_silent.readLine(), QByteArray("ready\n"));
}

void TestKeychainSecureStore::cleanupTestCase() {
    for (QProcess* process : {&_silent, &_bus}) {
        process->kill();
        process->waitForFinished(5000);
    }
}

void TestKeychainSecureStore::silentKeyringFailsWithinTheBound_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("openingFirst");
    QTest::newRow("read") << "read" << false;
    QTest::newRow("write") << "write" << false;
    QTest::newRow("remove") << "remove" << false;
    // The start-up's opening of the keyring waits on the silent keyring for the bus's own
    // time-out; a read meanwhile still gives up within its bound. Last: the opening stays
    // under way.
    QTest::newRow("read while the start-up's opening waits") << "read" << true;
}

void TestKeychainSecureStore::silentKeyringFailsWithinTheBound() {
    QFETCH(QString, operation);
    QFETCH(bool, openingFirst);
    TestEnv env(0.2); // the 5 s bound becomes 1 s
    if (openingFirst) {
        StartUpWarmUp::start();
    }
    KeychainSecureStore store(QStringLiteral("Quelta Drovi Test"));
    QElapsedTimer clock;
    clock.start();
    QString text;
    try {
        if (operation == QLatin1String("read")) {
            awaitTask(store.read(QStringLiteral("login_key")));
        } else if (operation == QLatin1String("write")) {
            awaitTask(store.write(QStringLiteral("login_key"), QStringLiteral("dummy-key")));
        } else {
            awaitTask(store.remove(QStringLiteral("login_key")));
        }
    } catch (const AppError& error) {
        text = error.message();
    }
    QCOMPARE(text, QStringLiteral("Secure store %1 failed: the system keyring did not answer "
                                  "within 1 s")
                       .arg(operation));
    // Far below the bus's own 25 s time-out.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!text.contains(QStringLiteral("dummy-key")));
}

QTEST_GUILESS_MAIN(TestKeychainSecureStore)
#include "tst_keychain_secure_store.moc"
