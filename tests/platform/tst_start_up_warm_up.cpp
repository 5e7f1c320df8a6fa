// The keyring's session opened as the program starts, against the real Secret Service: the
// secure store reads, writes and removes as before, whether its first call comes while the
// opening is still under way or after it.
#include "core/registry.h"
#include "platform/impl/keychain_secure_store.h"
#include "platform/linux/start_up_warm_up.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QUuid>
#include <QtTest>

class TestStartUpWarmUp : public QObject {
    Q_OBJECT
private slots:
    // First: the process has not opened the keyring yet.
    void storeCallsDuringTheOpening() {
        TestEnv env;
        StartUpWarmUp::start();
        roundTrip();
    }

    void storeCallsAfterTheOpening() {
        TestEnv env;
        QVERIFY(StartUpWarmUp::openSecretService());
        roundTrip();
    }

private:
    void roundTrip() {
        KeychainSecureStore store(QStringLiteral("Quelta Drovi Test"));
        const QString key = QStringLiteral("warm_up_") + QUuid::createUuid().toString();
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
        awaitTask(store.write(key, QStringLiteral("dummy-value")));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(QStringLiteral("dummy-value")));
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestStartUpWarmUp)
#include "tst_start_up_warm_up.moc"
