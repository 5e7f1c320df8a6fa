/*
 * Checks how SessionManager splits a session between settings entries and the secure store. The
 * user id, e-mail, photo and selected page stay in settings, while the login key and access token
 * must only ever reach the secure store. Tests call the SessionManager coroutines through
 * awaitTask against the TestEnv stores. They then inspect the raw settings file bytes and the
 * in-memory secure map. A damaged or wrong-typed entry must read as absent without hiding the rest
 * of the session. A failure in either store must surface as an exception that leaves the steps
 * already done in place, so a later call can finish the work.
 */
#include "core/json.h"
#include "core/registry.h"
#include "core/session_manager.h"
#include "core/settings_store.h"
#include "platform/impl/keychain_secure_store.h"
#include "support/await_task.h"
#include "support/skip_or_fail.h"
#include "support/test_env.h"
#include "support/unwritable_settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The session: settings entries plus the two secrets, which never reach the settings file.
class TestSessionManager : public QObject {
    Q_OBJECT

private slots:
    void saveKeepsSecretsOutOfSettings();
    void saveWithoutOptionalsKeepsEarlierValues();
    void selectedPageRoundTrip();
    void unreadableSelectedPage_data();
    void unreadableSelectedPage();
    void wrongTypedEntryReadsAsAbsent_data();
    void wrongTypedEntryReadsAsAbsent();
    void clearRemovesWholeSession();
    void clearWithNothingStored();
    void signedInRule_data();
    void signedInRule();
    void failingSecureStoreStopsAtThatStep();
    void failingSettingsWriteFails();
    void realSecretService();
};

namespace {
// Returns the raw file bytes, or empty when the file does not exist, so tests can search for text
// that must never be written there.
QByteArray settingsFile(TestEnv& env) {
    QFile file(env.settings().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fixed page; its id p7 and its domain are what the round-trip and damage tests look for.
Page samplePage() {
    return Page::fromJson(Json::parse(QStringLiteral(
        R"({"id":"p7","title":"Shop","domain":"shop.example","staff":["ann"],"shippingCost":2.5})")));
}
} // namespace

void TestSessionManager::saveKeepsSecretsOutOfSettings() {
    TestEnv env;
    // Both secrets contain the word secret, so a single search of the file bytes covers both.
    awaitTask(SessionManager::saveSession(12, "lk-secret", QString("at-secret"),
                                          QString("a@b.example"), QString("me.png")));
    const SessionRecord s = awaitTask(SessionManager::getSession());
    QCOMPARE(s.userId, 12);
    QCOMPARE(s.loginKey, QString("lk-secret"));
    QCOMPARE(s.accessToken, QString("at-secret"));
    QCOMPARE(s.email, QString("a@b.example"));
    QCOMPARE(s.photo, QString("me.png"));
    QCOMPARE(s.selectedPageId, std::nullopt);
    QVERIFY(!s.selectedPage);
    QCOMPARE(env.secure().values.value("login_key"), QString("lk-secret"));
    QCOMPARE(env.secure().values.value("access_token"), QString("at-secret"));
    const QByteArray file = settingsFile(env);
    QVERIFY(file.contains("a@b.example"));
    QVERIFY(!file.contains("secret"));
    // A normal save prints nothing to the console.
    QVERIFY(env.console.isEmpty());
}

void TestSessionManager::saveWithoutOptionalsKeepsEarlierValues() {
    TestEnv env;
    // Only the required user id and login key; the optional fields must come back as nullopt.
    awaitTask(SessionManager::saveSession(1, "k1"));
    SessionRecord s = awaitTask(SessionManager::getSession());
    QCOMPARE(s.userId, 1);
    QCOMPARE(s.loginKey, QString("k1"));
    QCOMPARE(s.accessToken, std::nullopt);
    QCOMPARE(s.email, std::nullopt);
    QCOMPARE(s.photo, std::nullopt);

    awaitTask(SessionManager::saveSession(2, "k2", QString("t"), QString("e"), QString("p")));
    // The optionals are omitted here, and the expected record shows that omitted means keep, not
    // clear: id and key become 3 and k3 while t, e and p from the earlier save remain.
    awaitTask(SessionManager::saveSession(3, "k3"));
    s = awaitTask(SessionManager::getSession());
    QCOMPARE(s.userId, 3);
    QCOMPARE(s.loginKey, QString("k3"));
    QCOMPARE(s.accessToken, QString("t"));
    QCOMPARE(s.email, QString("e"));
    QCOMPARE(s.photo, QString("p"));
}

void TestSessionManager::selectedPageRoundTrip() {
    TestEnv env;
    const Page page = samplePage();
    awaitTask(SessionManager::setSelectedPage(page));
    QCOMPARE(awaitTask(SessionManager::getSelectedPageId()), QString("p7"));
    // The page is stored as the JSON text of its toJson form, and its id separately, so
    // getSelectedPageId needs no parsing.
    QCOMPARE(env.settings().getString("selected_page"), Json::write(page.toJson()));
    // After a reload both entries must parse back from the file into a page equal to the one
    // saved.
    env.settings().reload();
    const SessionRecord s = awaitTask(SessionManager::getSession());
    QCOMPARE(s.selectedPageId, QString("p7"));
    QVERIFY(s.selectedPage);
    QVERIFY(*s.selectedPage == page);
    QCOMPARE(s.selectedPage->domain, QString("shop.example"));
}

void TestSessionManager::unreadableSelectedPage_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stored");
    QTest::newRow("not JSON") << "text"
                              << "{not json";
    QTest::newRow("JSON list") << "text"
                               << "[1,2]";
    QTest::newRow("JSON text") << "text"
                               << "\"x\"";
    QTest::newRow("bad staff") << "text"
                               << R"({"id":"p","staff":"ann"})";
    QTest::newRow("empty text") << "text"
                                << "";
    QTest::newRow("stored as number") << "int"
                                      << "5";
    // For the list kind the stored column is unused; the helper stores a one-item string list
    // instead.
    QTest::newRow("stored as list") << "list"
                                    << "";
}

void TestSessionManager::unreadableSelectedPage() {
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    TestEnv env;
    // Only the page entry is damaged, so the record must keep the id p9 and the user id while the
    // page reads as absent.
    env.settings().setString("selected_page_id", "p9");
    if (kind == "text") {
        env.settings().setString("selected_page", stored);
    } else if (kind == "int") {
        env.settings().setInt("selected_page", stored.toInt());
    } else {
        env.settings().setStringList("selected_page", {"a"});
    }
    env.settings().setInt("user_id", 4);
    const SessionRecord s = awaitTask(SessionManager::getSession());
    QCOMPARE(s.selectedPageId, QString("p9"));
    QVERIFY(!s.selectedPage);
    QCOMPARE(s.userId, 4);
}

void TestSessionManager::wrongTypedEntryReadsAsAbsent_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("type");
    QTest::newRow("user id as text") << "user_id"
                                     << "text";
    QTest::newRow("user id as truth") << "user_id"
                                      << "truth";
    QTest::newRow("e-mail as number") << "email"
                                      << "number";
    QTest::newRow("photo as list") << "photo"
                                   << "list";
    QTest::newRow("selected site id as truth") << "selected_page_id"
                                               << "truth";
    QTest::newRow("selected site id as number") << "selected_page_id"
                                                << "number";
    QTest::newRow("selected site as list") << "selected_page"
                                           << "list";
}

// One damaged entry costs only itself: the others still read, and sign-out still clears it.
void TestSessionManager::wrongTypedEntryReadsAsAbsent() {
    QFETCH(QString, key);
    QFETCH(QString, type);
    TestEnv env;
    // A full session first, so every field except the damaged one has a known value to compare
    // against.
    awaitTask(SessionManager::saveSession(7, "LK", QString("AT"), QString("a@b.example"),
                                          QString("https://p.example/a.png")));
    awaitTask(SessionManager::setSelectedPage(samplePage()));
    if (type == "text") {
        // The text 12 is made of digits, yet a user id stored as text still reads as absent: no
        // type conversion happens.
        env.settings().setString(key, "12");
    } else if (type == "truth") {
        env.settings().setBool(key, true);
    } else if (type == "number") {
        env.settings().setInt(key, 5);
    } else {
        env.settings().setStringList(key, {"x"});
    }
    const SessionRecord s = awaitTask(SessionManager::getSession());
    const SessionKeys keys = awaitTask(SessionManager::getRequestKeys());
    // The id is compared as an optional qint64, the type getSession returns, so a literal 7 would
    // not match the type.
    QCOMPARE(s.userId, key == "user_id" ? std::nullopt : std::optional<qint64>(7));
    // getRequestKeys must agree with getSession, so a damaged id is missing from the request keys
    // as well.
    QCOMPARE(keys.userId, s.userId);
    QCOMPARE(s.loginKey, std::optional<QString>("LK"));
    QCOMPARE(keys.loginKey, s.loginKey);
    QCOMPARE(s.accessToken, std::optional<QString>("AT"));
    QCOMPARE(s.email, key == "email" ? std::nullopt : std::optional<QString>("a@b.example"));
    QCOMPARE(s.photo,
             key == "photo" ? std::nullopt : std::optional<QString>("https://p.example/a.png"));
    const std::optional<QString> pageId =
        key == "selected_page_id" ? std::nullopt : std::optional<QString>("p7");
    QCOMPARE(s.selectedPageId, pageId);
    QCOMPARE(awaitTask(SessionManager::getSelectedPageId()), pageId);
    QCOMPARE(s.selectedPage.has_value(), key != "selected_page");
    // Presence counts for the signed-in rule, whatever the type.
    QVERIFY(awaitTask(SessionManager::isSignedIn()));
    awaitTask(SessionManager::clearSession());
    // clearSession removes the entry even though reading it failed on its type.
    QVERIFY(!env.settings().contains(key));
}

void TestSessionManager::clearRemovesWholeSession() {
    TestEnv env;
    awaitTask(SessionManager::saveSession(5, "k", QString("t"), QString("e"), QString("p")));
    awaitTask(SessionManager::setSelectedPage(samplePage()));
    // These four extra entries are part of the session too, and clearSession must remove them.
    for (const char* key : {"stripe_account_id", "stripe_publishable_key", "stripe_location_id",
                            "stripe_customer_id"}) {
        env.settings().setString(key, "x");
    }
    // An earlier version's plain copy goes too.
    env.settings().setString("access_token", "old-plain");
    // Not part of the session.
    env.settings().setString("webdav_url", "https://dav.example/");
    // A drive token keyed by page id lives in the secure store but is not session data, so it must
    // survive sign-out.
    env.secure().values.insert("drovi_drive_token_p7", "dt");

    awaitTask(SessionManager::clearSession());
    const QJsonObject left = QJsonDocument::fromJson(settingsFile(env)).object();
    // Only the non-session entry remains in the file, and only the drive token in the secure map.
    QCOMPARE(left.keys(), QStringList({"webdav_url"}));
    QCOMPARE(env.secure().values.keys(), QStringList({"drovi_drive_token_p7"}));
    QCOMPARE(awaitTask(SessionManager::getSelectedPageId()), std::nullopt);
    QVERIFY(!awaitTask(SessionManager::isSignedIn()));
    const SessionRecord s = awaitTask(SessionManager::getSession());
    QVERIFY(!s.userId && !s.loginKey && !s.accessToken && !s.email && !s.photo && !s.selectedPage &&
            !s.selectedPageId);
}

void TestSessionManager::clearWithNothingStored() {
    TestEnv env;
    awaitTask(SessionManager::clearSession());
    QVERIFY(!awaitTask(SessionManager::isSignedIn()));
    // Clearing an empty session must not create the settings file.
    QVERIFY(!QFile::exists(env.settings().filePath()));
}

void TestSessionManager::signedInRule_data() {
    QTest::addColumn<QString>("secureKey"); // "-" for none
    QTest::addColumn<QString>("plainKey");  // "-" for none
    QTest::addColumn<QString>("userId");    // "-" for none, "text:" prefix for a text value
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("nothing") << "-"
                             << "-"
                             << "-" << false;
    QTest::newRow("login key only") << "k"
                                    << "-"
                                    << "-" << false;
    QTest::newRow("user id only") << "-"
                                  << "-"
                                  << "3" << false;
    // Signed in needs both a login key and a user id present; either alone is not enough.
    QTest::newRow("both") << "k"
                          << "-"
                          << "3" << true;
    // Presence, not value: an empty key and user id 0 still count as signed in.
    QTest::newRow("empty key, id 0") << ""
                                     << "-"
                                     << "0" << true;
    // A plain login key left in settings counts too; checking it migrates it, as the branch below
    // verifies.
    QTest::newRow("earlier plain key") << "-"
                                       << "plain-k"
                                       << "3" << true;
    QTest::newRow("wrong-typed id still present") << "k"
                                                  << "-"
                                                  << "text:x" << true;
}

void TestSessionManager::signedInRule() {
    QFETCH(QString, secureKey);
    QFETCH(QString, plainKey);
    QFETCH(QString, userId);
    QFETCH(bool, signedIn);
    TestEnv env;
    if (secureKey != "-") {
        env.secure().values.insert("login_key", secureKey);
    }
    if (plainKey != "-") {
        env.settings().setString("login_key", plainKey);
    }
    if (userId.startsWith("text:")) {
        env.settings().setString("user_id", userId.mid(5));
    } else if (userId != "-") {
        // Numeric ids go in as integers; only text: rows store a wrong-typed id.
        env.settings().setInt("user_id", userId.toLongLong());
    }
    QCOMPARE(awaitTask(SessionManager::isSignedIn()), signedIn);
    // After any check that saw a plain key, that key must sit only in the secure store, and
    // getSession must return it from there.
    if (plainKey != "-") {
        QVERIFY(!env.settings().contains("login_key"));
        QCOMPARE(env.secure().values.value("login_key"), plainKey);
        QCOMPARE(awaitTask(SessionManager::getSession()).loginKey, plainKey);
    }
}

void TestSessionManager::failingSecureStoreStopsAtThatStep() {
    TestEnv env;
    env.secure().failing = true;
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(SessionManager::saveSession(
                                           8, "lk-secret", QString("at"), QString("e@x"))));
    // The user id was written first; the e-mail after the failing step was not.
    QCOMPARE(env.settings().getInt("user_id"), 8);
    QVERIFY(!env.settings().contains("email"));
    // When the store refuses the login key, the secret never falls back into the settings file.
    QVERIFY(!settingsFile(env).contains("lk-secret"));

    env.secure().failing = false;
    // The empty braces pass no access token, so only the login key goes to the secure store.
    awaitTask(SessionManager::saveSession(8, "k", {}, QString("e@x")));
    env.secure().failing = true;
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(SessionManager::clearSession()));
    // The signed-in test cannot decide without the store: it fails (start-up shows its error).
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(SessionManager::isSignedIn()));
    // clearSession removed user_id before the failing secure step and stopped before the e-mail,
    // leaving a half-cleared session. isSignedIn above still threw rather than answering false
    // from the missing id.
    QVERIFY(!env.settings().contains("user_id"));
    QCOMPARE(env.settings().getString("email"), QString("e@x"));
    // Once the store answers again, a second sign-out finishes the job.
    env.secure().failing = false;
    awaitTask(SessionManager::clearSession());
    QVERIFY(!env.settings().contains("email"));
    // The retry also removes both secrets, leaving the secure map empty.
    QVERIFY(env.secure().values.isEmpty());
}

void TestSessionManager::failingSettingsWriteFails() {
    TestEnv env;
    // After this, user_id reads 1 while every settings write throws SettingsWriteError, as the
    // checks below expect.
    useUnwritableSettings(env.dir() + "/blocked", [](SettingsStore& s) { s.setInt("user_id", 1); });

    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, awaitTask(SessionManager::saveSession(2, "k")));
    // The settings write fails before the login key step, so nothing reaches the secure store.
    QVERIFY(!env.secure().values.contains("login_key"));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError,
                             awaitTask(SessionManager::setSelectedPage(samplePage())));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, awaitTask(SessionManager::clearSession()));
    // None of the failed calls changed user_id in memory.
    QCOMPARE(env.settings().getInt("user_id"), 1);
}

void TestSessionManager::realSecretService() {
    SKIP_OR_FAIL_WITHOUT(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                         "no session bus: run the tests through scripts/test");
    TestEnv env;
    // The process id in the service name keeps this run's keychain entries apart from another
    // run's.
    const QString service =
        QStringLiteral("Quelta Drovi Session Test %1").arg(QCoreApplication::applicationPid());
    Registry::instance().setSecureStore(std::make_unique<KeychainSecureStore>(service));
    // An earlier version's plain login key moves into the keychain on first read.
    env.settings().setString("login_key", "plain-lk");
    env.settings().setInt("user_id", 3);
    // isSignedIn alone is enough to move the plain key into the keychain.
    QVERIFY(awaitTask(SessionManager::isSignedIn()));
    QVERIFY(!env.settings().contains("login_key"));

    awaitTask(SessionManager::saveSession(21, QString::fromUtf8("lk-sécret"), QString("at-1")));
    KeychainSecureStore direct(service);
    QCOMPARE(awaitTask(direct.read("login_key")), QString::fromUtf8("lk-sécret"));
    QCOMPARE(awaitTask(direct.read("access_token")), QString("at-1"));
    // The search uses the UTF-8 bytes of the non-ASCII part of the secret.
    QVERIFY(!settingsFile(env).contains("sécret"));
    const SessionRecord s = awaitTask(SessionManager::getSession());
    QCOMPARE(s.userId, 21);
    QCOMPARE(s.loginKey, QString::fromUtf8("lk-sécret"));

    awaitTask(SessionManager::clearSession());
    QCOMPARE(awaitTask(direct.read("login_key")), std::nullopt);
    QCOMPARE(awaitTask(direct.read("access_token")), std::nullopt);
    QVERIFY(!awaitTask(SessionManager::isSignedIn()));
}

QTEST_GUILESS_MAIN(TestSessionManager)
#include "tst_session_manager.moc"
