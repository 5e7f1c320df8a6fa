/*
 * Checks the rule Secrets keeps for moving a secret from a plain settings copy into the secure
 * store. Each test builds a TestEnv that supplies the settings and an in-memory secure store; the
 * tests seed its values map and failing flag directly. awaitTask runs each coroutine to
 * completion. The last test registers a keychain-backed store through the Registry and repeats the
 * rule end to end. It skips or fails when no D-Bus session bus is set.
 */
#include "core/registry.h"
#include "core/secrets.h"
#include "platform/impl/keychain_secure_store.h"
#include "support/await_task.h"
#include "support/skip_or_fail.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QTest>

// The shared rule for secrets, against the in-memory store and the real Secret Service.
class TestSecrets : public QObject {
    Q_OBJECT

private slots:
    void plainCopyMovesToSecureStore();
    void secureValueWinsOverPlainCopy();
    void wrongTypedPlainCopyIsDropped();
    void removeClearsBoth();
    void unreachableStoreFails();
    void realSecretService();
};

void TestSecrets::plainCopyMovesToSecureStore() {
    TestEnv env;
    env.settings().setString("login_key", "k-123");
    // The first read finds no secure value, so it returns the plain string, writes it to the
    // secure store and removes it from settings.
    QCOMPARE(awaitTask(Secrets::read("login_key")), QString("k-123"));
    QCOMPARE(env.secure().values.value("login_key"), QString("k-123"));
    QVERIFY(!env.settings().contains("login_key"));
    // Reloading proves the removal reached the file, not only memory; the second read then comes
    // from the secure store alone.
    env.settings().reload();
    QVERIFY(!env.settings().contains("login_key"));
    QCOMPARE(awaitTask(Secrets::read("login_key")), QString("k-123"));
}

void TestSecrets::secureValueWinsOverPlainCopy() {
    TestEnv env;
    env.secure().values.insert("t", "secure");
    env.settings().setString("t", "plain");
    // When both copies exist the secure value wins and the plain copy is still deleted, so a stale
    // plain value cannot resurface.
    QCOMPARE(awaitTask(Secrets::read("t")), QString("secure"));
    QVERIFY(!env.settings().contains("t"));
}

void TestSecrets::wrongTypedPlainCopyIsDropped() {
    TestEnv env;
    env.settings().setInt("t", 5);
    // A non-string plain entry is neither returned nor migrated: read yields nullopt and the entry
    // is removed from settings.
    QCOMPARE(awaitTask(Secrets::read("t")), std::nullopt);
    QVERIFY(!env.settings().contains("t"));
    QVERIFY(!env.secure().values.contains("t"));
}

void TestSecrets::removeClearsBoth() {
    TestEnv env;
    env.secure().values.insert("t", "a");
    env.settings().setString("t", "b");
    awaitTask(Secrets::remove("t"));
    QVERIFY(env.secure().values.isEmpty());
    QVERIFY(!env.settings().contains("t"));
    QCOMPARE(awaitTask(Secrets::read("t")), std::nullopt);
}

void TestSecrets::unreachableStoreFails() {
    TestEnv env;
    env.settings().setString("t", "plain");
    env.secure().failing = true;
    // An unreachable store makes read throw AppError instead of falling back to the plain value.
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(Secrets::read("t")));
    // The plain copy stays until it can be moved.
    QCOMPARE(env.settings().getString("t"), QString("plain"));
}

void TestSecrets::realSecretService() {
    SKIP_OR_FAIL_WITHOUT(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                         "no session bus: run the tests through scripts/test");
    TestEnv env;
    Registry::instance().setSecureStore(
        std::make_unique<KeychainSecureStore>(QStringLiteral("Quelta Drovi Test")));
    // The process id makes the keychain entry name differ from run to run.
    const QString key = QStringLiteral("drovi_test_%1").arg(QCoreApplication::applicationPid());
    // Non-ASCII text checks that the value comes back unchanged through the keychain.
    env.settings().setString(key, QString::fromUtf8("plain-sécret"));
    QCOMPARE(awaitTask(Secrets::read(key)), QString::fromUtf8("plain-sécret"));
    QVERIFY(!env.settings().contains(key));
    // A separate instance on the same service reads the keychain without going through Secrets or
    // the Registry.
    KeychainSecureStore direct(QStringLiteral("Quelta Drovi Test"));
    QCOMPARE(awaitTask(direct.read(key)), QString::fromUtf8("plain-sécret"));
    awaitTask(Secrets::write(key, "second"));
    QCOMPARE(awaitTask(direct.read(key)), QString("second"));
    awaitTask(Secrets::remove(key));
    QCOMPARE(awaitTask(direct.read(key)), std::nullopt);
    // Removing what is not there is no error.
    awaitTask(direct.remove(key));
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
