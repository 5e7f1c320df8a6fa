#include "core/app_error.h"
#include "platform/impl/keychain_secure_store.h"
#include "support/await_task.h"
#include "support/prompting_keyring.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QtTest>

// The keyring's own questions on a real gnome-keyring: the password of a new keyring, and the
// one that unlocks a locked keyring. The person takes longer to answer than the keyring may
// take over a call, and the call waits for them.
class TestKeychainPrompt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void waitsForTheAnswer_data();
    void waitsForTheAnswer();
    void dismissedQuestionSaysSo();
    void unansweredQuestionGivesUp();
    void nothingToUnlockAsksNothing();

private:
    PromptingKeyring _keyring;
};

namespace {
const QString service = QStringLiteral("Quelta Drovi Test");
const QString password = QStringLiteral("keyring-password");
constexpr int personMs = 3000; // three times the scaled 5 s bound of one call (1 s)

// Every change of the store's asking(), in order.
struct AskingLog {
    explicit AskingLog(SecureStore& store) {
        QObject::connect(&store, &SecureStore::askingChanged, &store,
                         [this](bool asking) { changes.append(asking); });
    }
    QList<bool> changes;
};

QString failureOf(QCoro::Task<void>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}
} // namespace

void TestKeychainPrompt::initTestCase() {
    QVERIFY2(_keyring.startBus(), qPrintable(_keyring.errorString()));
    QVERIFY2(_keyring.startKeyring(), qPrintable(_keyring.errorString()));
}

// Each case begins on a desktop with no keyring yet.
void TestKeychainPrompt::init() {
    QVERIFY(_keyring.forgetKeyrings());
}

void TestKeychainPrompt::waitsForTheAnswer_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("locked"); // else there is no keyring yet
    QTest::newRow("write, no keyring yet") << "write" << false;
    QTest::newRow("write, keyring locked") << "write" << true;
    QTest::newRow("read, keyring locked") << "read" << true;
    QTest::newRow("remove, keyring locked") << "remove" << true;
}

void TestKeychainPrompt::waitsForTheAnswer() {
    QFETCH(QString, operation);
    QFETCH(bool, locked);
    TestEnv env(0.2);
    KeychainSecureStore store(service);
    if (locked) {
        _keyring.answer(password); // the new keyring, at once
        awaitTask(store.write(QStringLiteral("login_key"), QStringLiteral("earlier")));
        QVERIFY(_keyring.lockAll());
    }
    _keyring.answer(password, personMs);
    AskingLog log(store);
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> read;
    try {
        if (operation == QLatin1String("write")) {
            awaitTask(store.write(QStringLiteral("login_key"), QStringLiteral("new")));
        } else if (operation == QLatin1String("read")) {
            read = awaitTask(store.read(QStringLiteral("login_key")));
        } else {
            awaitTask(store.remove(QStringLiteral("login_key")));
        }
    } catch (const AppError& error) {
        QFAIL(qPrintable(error.message()));
    }
    QVERIFY2(clock.elapsed() >= personMs - 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(log.changes, QList<bool>({true, false}));
    QVERIFY(!store.asking());
    // Answered once: what the call did holds, and the next call asks nothing.
    const std::optional<QString> after = awaitTask(store.read(QStringLiteral("login_key")));
    if (operation == QLatin1String("write")) {
        QCOMPARE(after, std::optional(QStringLiteral("new")));
    } else if (operation == QLatin1String("read")) {
        QCOMPARE(read, std::optional(QStringLiteral("earlier")));
        QCOMPARE(after, read);
    } else {
        QCOMPARE(after, std::nullopt);
    }
    QCOMPARE(log.changes.size(), 2);
}

void TestKeychainPrompt::dismissedQuestionSaysSo() {
    TestEnv env(0.2);
    KeychainSecureStore store(service);
    _keyring.dismiss(500);
    AskingLog log(store);
    QCOMPARE(failureOf(store.write(QStringLiteral("login_key"), QStringLiteral("secret-key"))),
             QStringLiteral("Secure store write failed: the system keyring's question was "
                            "dismissed"));
    QCOMPARE(log.changes, QList<bool>({true, false}));
}

void TestKeychainPrompt::unansweredQuestionGivesUp() {
    TestEnv env(0.2);
    // A person bound of 10 s, scaled to 2 s; the person would take 8 s.
    KeychainSecureStore store(service, std::chrono::seconds(10));
    _keyring.answer(password, 8000);
    AskingLog log(store);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureOf(store.write(QStringLiteral("login_key"), QStringLiteral("secret-key"))),
             QStringLiteral("Secure store write failed: the system keyring's question was not "
                            "answered within 2 s"));
    QVERIFY2(clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(log.changes, QList<bool>({true, false}));
}

void TestKeychainPrompt::nothingToUnlockAsksNothing() {
    TestEnv env(0.2);
    KeychainSecureStore store(service);
    _keyring.answer(password);
    awaitTask(store.write(QStringLiteral("login_key"), QStringLiteral("earlier")));
    QVERIFY(_keyring.lockAll());
    // Nobody would answer: a read of a key that no locked keyring holds must not ask.
    AskingLog log(store);
    QCOMPARE(awaitTask(store.read(QStringLiteral("drovi_drive_token_7"))), std::nullopt);
    QCOMPARE(log.changes, QList<bool>());
}

QTEST_GUILESS_MAIN(TestKeychainPrompt)
#include "tst_keychain_prompt.moc"
