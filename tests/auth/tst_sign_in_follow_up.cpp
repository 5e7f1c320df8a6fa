/*
 * Checks that a successful sign-in or sign-up hands back its result only after the user's profile
 * has been fetched and stored, and that a refused sign-in asks for no profile. Two fake backends
 * play the API host and the profile host. The profile reply is held back 300 ms, so a result that
 * came before it would find no profile request recorded or an empty ProfileStore.
 */
#include "auth/auth_api_service.h"
#include "core/stores/profile_store.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QtTest>

// What a successful sign-in or sign-up does before it gives its result.
class TestSignInFollowUp : public QObject {
    Q_OBJECT
private slots:
    // Each row runs the same check once through login and once through registerAccount.
    void resultWaitsForTheProfile_data() {
        QTest::addColumn<bool>("signUp");
        QTest::newRow("sign-in") << false;
        QTest::newRow("sign-up") << true;
    }

    void resultWaitsForTheProfile() {
        QFETCH(bool, signUp);
        TestEnv env;
        FakeBackend api;
        api.useAsApiHost();
        FakeBackend profileHost;
        profileHost.useAsProfileHost();
        // One reply serves both endpoints, so the two rows differ only in which call produces it.
        const auto ok = FakeReply::json(R"({"result":"ok","uid":21,"login_key":"key-21"})");
        api.on("POST", QStringLiteral("/api/login/auth/json"), ok);
        api.on("POST", QStringLiteral("/api/user/register/json"), ok);
        // The 300 ms delay is what makes the check meaningful: a flow that returned its result
        // without waiting would reach the assertions below before this reply was stored.
        profileHost.on(
            "GET", QStringLiteral("/api/profile/info/json/"),
            FakeReply::json(R"({"email":"p@x.example"})").after(std::chrono::milliseconds(300)));
        LoginArgs args;
        args.username = QStringLiteral("u");
        args.password = QStringLiteral("p");
        const LoginResult result =
            signUp ? awaitTask(AuthApiService::registerAccount("e@x.example", "p", "u"))
                   : awaitTask(AuthApiService::login(LoginProvider::custom, args));
        QVERIFY(result.success);
        // The slow profile reply has been received and stored before the result came.
        QCOMPARE(profileHost.requests().size(), 1);
        QVERIFY(ProfileStore::instance().profile().has_value());
    }

    void failedSignInFetchesNoProfile() {
        TestEnv env;
        FakeBackend api;
        api.useAsApiHost();
        FakeBackend profileHost;
        profileHost.useAsProfileHost();
        api.on("POST", QStringLiteral("/api/login/auth/json"),
               FakeReply::json(R"({"result":"ko","feedback":"No"})"));
        const LoginResult result = awaitTask(AuthApiService::login(LoginProvider::custom));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("No"));
        // Waiting 50 ms gives any stray follow-up request time to reach the profile host before
        // its empty request list is checked.
        QTest::qWait(50);
        QVERIFY(profileHost.requests().isEmpty());
    }
};

QTEST_MAIN(TestSignInFollowUp)
#include "tst_sign_in_follow_up.moc"
