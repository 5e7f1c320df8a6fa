/*
 * Drives ApiService::fetchProfileInfo and ApiService::fetchPageDetail against a FakeBackend set up
 * as the profile host, checking the query and headers each call sends, what each reply shape
 * yields, and what the settings and stores hold afterward. Each test builds a fresh TestEnv, seeds
 * the session through SessionManager or the settings directly, and registers canned replies by
 * method and path. It then blocks on the coroutine with awaitTask. A failed call shows as an empty
 * optional plus console lines with a fixed prefix, and checkLog also confirms the login key never
 * reaches those lines. Data-driven slots pair each reply with the number of log lines expected,
 * where -1 marks a profile call that succeeds.
 */
#include "core/api_service.h"
#include "core/json.h"
#include "core/session_manager.h"
#include "core/settings_store.h"
#include "core/stores/page_store.h"
#include "core/stores/profile_store.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "support/unwritable_settings.h"

#include <QTest>

using namespace std::chrono_literals;

// The account calls against the stand-in profile host, over real HTTP.
class TestApiService : public QObject {
    Q_OBJECT

private slots:
    void profileRequest_data();
    void profileRequest();
    void profileOutcomes_data();
    void profileOutcomes();
    void profileStoreUnwritable();
    void pageDetailRequest();
    void pageDetailSiteObject_data();
    void pageDetailSiteObject();
    void pageDetailOutcomes_data();
    void pageDetailOutcomes();
    void pageDetailStoreUnwritable();
    void errorReplyKeepsStores_data();
    void errorReplyKeepsStores();
    void redirectIsNotFollowed_data();
    void redirectIsNotFollowed();
    void lateReplyIsDropped_data();
    void lateReplyIsDropped();
};

namespace {
// The two paths differ in their trailing slash, and both are compared verbatim against
// RecordedRequest::path.
const QString profilePath = QStringLiteral("/api/profile/info/json/");
const QString detailPath = QStringLiteral("/api/admin_page/info/json");
// The key holds '+', '/', '=' and '&', which must be percent-encoded for the query to keep its
// shape, and "SECRET" is the marker checkLog searches console lines for.
const QString secretKey = QStringLiteral("lk+SECRET/9=&x");

// 30 s becomes 750 ms.
constexpr double boundScale = 0.025;
// Rounds to whole milliseconds: 31 s gives 31000 × 0.025 = 775 ms, just past the 750 ms that the
// 30 s bound becomes.
std::chrono::milliseconds scaled(std::chrono::milliseconds real) {
    return std::chrono::milliseconds(qRound64(real.count() * boundScale));
}

// The profile seeded before a call; finding it again afterward shows a failed call left the store
// alone.
Profile earlierProfile() {
    return Profile::fromJson(Json::parse(QStringLiteral(R"({"email":"old@site.example"})")));
}

// Every console line, and none may carry the login key.
void checkLog(const TestEnv& env, const QString& prefix, int lines) {
    // The count is exact, so an extra line fails as surely as a missing one, and 0 means the
    // failure must stay silent.
    QCOMPARE(env.console.size(), lines);
    for (const QString& line : env.console) {
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        // The request carries the key in both query and headers, yet no log line may echo it.
        QVERIFY2(!line.contains("SECRET"), qPrintable(line));
    }
}

// The failures both calls share: a reply that never makes it, or is not JSON.
// (A connection closed before any reply is sent again once by the HTTP client itself.)
void addTransportFailures() {
    // 775 ms against the 750 ms bound that TestEnv(boundScale) sets, so the reply arrives just too
    // late.
    QTest::newRow("late reply (31 s)") << FakeReply::json("{}").after(scaled(31s)) << 1;
    QTest::newRow("dropped mid-body") << FakeReply::dropMidBody(R"({"email":"x"})") << 1;
    QTest::newRow("connection closed") << FakeReply::closeWithoutReply() << 1;
    QTest::newRow("not JSON") << FakeReply::withType("text/html", "<html>oops</html>") << 1;
    // A 0xff byte is never valid UTF-8, so this body is shaped like JSON but cannot decode.
    QTest::newRow("invalid UTF-8") << FakeReply::json("{\"email\":\"\xff\"}") << 1;
    QTest::newRow("empty body") << FakeReply::json("") << 1;
}
} // namespace

void TestApiService::profileRequest_data() {
    // An empty optional means nothing is stored. rawQuery is the exact byte string, so both
    // parameter order and encoding are checked.
    QTest::addColumn<std::optional<qint64>>("userId");
    QTest::addColumn<std::optional<QString>>("loginKey");
    QTest::addColumn<QByteArray>("rawQuery");
    // The key's "+", "/", "=" and "&" become %2B, %2F, %3D and %26 after _uid=31.
    QTest::newRow("signed in") << std::optional<qint64>(31) << std::optional<QString>(secretKey)
                               << QByteArray("_uid=31&_lkey=lk%2BSECRET%2F9%3D%26x");
    QTest::newRow("user id only") << std::optional<qint64>(31) << std::optional<QString>()
                                  << QByteArray("_uid=31");
    // Signed out gives an empty query, with no parameters at all.
    QTest::newRow("signed out") << std::optional<qint64>() << std::optional<QString>()
                                << QByteArray();
}

void TestApiService::profileRequest() {
    QFETCH(std::optional<qint64>, userId);
    QFETCH(std::optional<QString>, loginKey);
    QFETCH(QByteArray, rawQuery);
    TestEnv env;
    // The id goes into settings and the key into secure values directly, so either can be present
    // without the other.
    if (userId) {
        env.settings().setInt("user_id", *userId);
    }
    if (loginKey) {
        env.secure().values.insert("login_key", *loginKey);
    }
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", profilePath, FakeReply::json(R"({"email":"a@b.example"})"));
    QVERIFY(awaitTask(ApiService::fetchProfileInfo()));
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, profilePath);
    QCOMPARE(request.rawQuery, rawQuery);
    // Compared as an optional, so the decoded _lkey must equal the stored key and be absent when
    // no key is stored.
    QCOMPARE(request.queryValue("_lkey"), loginKey);
    // The UID and LKEY headers go out exactly when the matching value is stored, in addition to
    // the query parameters.
    QCOMPARE(request.hasHeader("UID"), userId.has_value());
    QCOMPARE(request.hasHeader("LKEY"), loginKey.has_value());
    QVERIFY(env.console.isEmpty());
}

void TestApiService::profileOutcomes_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("logLines"); // -1: the call gives the profile
    QTest::newRow("usable object")
        << FakeReply::json(R"({"email":"new@site.example","uid":"7"})") << -1;
    // With profile fields present, "result" and "redirect" do not turn the reply into an error;
    // compare the reply that holds only those two fields in errorReplyKeepsStores.
    QTest::newRow("result and redirect read as plain fields")
        << FakeReply::json(R"({"result":"ok","redirect":"/home","email":"new@site.example"})")
        << -1;
    // Only a lower-case "ko" marks an error reply.
    QTest::newRow("KO in capitals is a plain field")
        << FakeReply::json(R"({"result":"KO","email":"new@site.example"})") << -1;
    // Wrongly typed fields do not reject the reply; the expected profile is whatever
    // Profile::fromJson builds from the same body.
    QTest::newRow("wrong types read loosely")
        << FakeReply::json(R"({"email":5,"uid":"7","followedPages":"3","balance":null})") << -1;
    // A status other than 200 fails with no console line, even with a usable body.
    QTest::newRow("status 401") << FakeReply::json(R"({"email":"x"})", 401) << 0;
    QTest::newRow("status 500") << FakeReply::json(R"({"email":"x"})", 500) << 0;
    QTest::newRow("status 404 not JSON") << FakeReply::withType("text/html", "<p>no</p>", 404) << 0;
    // A top-level value that is not an object fails with one log line.
    QTest::newRow("JSON list") << FakeReply::json(R"([{"email":"x"}])") << 1;
    QTest::newRow("JSON null") << FakeReply::json("null") << 1;
    QTest::newRow("JSON text") << FakeReply::json(R"("email")") << 1;
    addTransportFailures();
}

void TestApiService::profileOutcomes() {
    QFETCH(FakeReply, reply);
    QFETCH(int, logLines);
    // The scale shortens the call's bound in step with scaled(), so the late-reply row runs in
    // under a second.
    TestEnv env(boundScale);
    // Signed in as user 7 with an earlier profile stored, so a failure can be told apart from an
    // empty store.
    awaitTask(SessionManager::saveSession(7, secretKey));
    awaitTask(ProfileStore::instance().setProfile(earlierProfile()));
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", profilePath, reply);

    const std::optional<Profile> profile = awaitTask(ApiService::fetchProfileInfo());
    // Proves the request reached the host, so a failure is not from a call that never went out.
    QVERIFY(!backend.requests().isEmpty());
    // Drops the in-memory store and reloads it from settings, so the check sees what was persisted
    // rather than a cached value.
    ProfileStore::resetInstance();
    awaitTask(ProfileStore::instance().init());
    const std::optional<Profile> stored = ProfileStore::instance().profile();
    if (logLines < 0) {
        QVERIFY(profile);
        QCOMPARE(*profile, Profile::fromJson(Json::parse(reply.body)));
        QCOMPARE(stored, profile);
        QVERIFY(env.console.isEmpty());
    } else {
        QVERIFY(!profile);
        // On any failure, storage still holds the earlier profile.
        QCOMPARE(stored, earlierProfile());
        checkLog(env, "Error fetching profile info: ", logLines);
    }
}

void TestApiService::profileStoreUnwritable() {
    TestEnv env;
    // The callback seeds user id 7 in settings under the blocked folder, so the call is signed in
    // while the profile cannot be stored; that counts as a failure with one log line.
    useUnwritableSettings(env.dir() + "/blocked", [](SettingsStore& s) { s.setInt("user_id", 7); });
    env.secure().values.insert("login_key", secretKey);
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", profilePath, FakeReply::json(R"({"email":"a@b.example"})"));
    QCOMPARE(awaitTask(ApiService::fetchProfileInfo()), std::nullopt);
    checkLog(env, "Error fetching profile info: ", 1);
}

void TestApiService::pageDetailRequest() {
    TestEnv env;
    awaitTask(SessionManager::saveSession(9, secretKey));
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", detailPath, FakeReply::json(R"({"id":"a b&c","title":"T"})"));
    QVERIFY(awaitTask(ApiService::fetchPageDetail("a b&c")));
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.path, detailPath);
    // pageId comes first, form-encoded so the space becomes '+' and '&' becomes %26, then _uid and
    // _lkey encoded as in the profile call.
    QCOMPARE(request.rawQuery, QByteArray("pageId=a+b%26c&_uid=9&_lkey=lk%2BSECRET%2F9%3D%26x"));
    QCOMPARE(request.header("UID"), QByteArray("9"));
    // The headers carry the key's raw UTF-8, not its percent-encoded form.
    QCOMPARE(request.header("LKEY"), secretKey.toUtf8());

    // Signed out: the site id alone.
    awaitTask(SessionManager::clearSession());
    // After clearSession neither id nor key is left, so only pageId is sent and no LKEY header
    // appears.
    awaitTask(ApiService::fetchPageDetail("p1"));
    QCOMPARE(backend.lastRequest().rawQuery, QByteArray("pageId=p1"));
    QVERIFY(!backend.lastRequest().hasHeader("LKEY"));
    QVERIFY(env.console.isEmpty());
}

void TestApiService::pageDetailSiteObject_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    // A "page" object is preferred over "info", and its own id and title win.
    QTest::newRow("page object") << QByteArray(
                                        R"({"page":{"id":"7","title":"P"},"info":{"id":"8"}})")
                                 << "7"
                                 << "P";
    // A candidate that is not an object is skipped: a text "page" passes the choice to "info".
    QTest::newRow("page a text, info used")
        << QByteArray(R"({"page":"text","info":{"id":"8","title":"I"}})") << "8"
        << "I";
    // A null "page" and a list "info" are both skipped, so "details" is used.
    QTest::newRow("page null, info a list, details used")
        << QByteArray(R"({"page":null,"info":[1],"details":{"id":"9","title":"D"}})") << "9"
        << "D";
    // An empty-list "page" is not an object, so the whole reply supplies the fields.
    QTest::newRow("whole reply") << QByteArray(R"({"id":"10","title":"W","page":[]})") << "10"
                                 << "W";
    // With no id key at all, the page takes the id that was requested.
    QTest::newRow("no id key takes the requested id") << QByteArray(R"({"title":"N"})") << "req-1"
                                                      << "N";
    // Once a nested object is chosen, the outer reply's id is ignored in favour of the requested
    // one.
    QTest::newRow("chosen object without id takes the requested id")
        << QByteArray(R"({"id":"outer","info":{"title":"N"}})") << "req-1"
        << "N";
    // An empty "id" falls through to page_id, whose number 55 becomes "55"; a missing title gives
    // "No Name".
    QTest::newRow("empty id falls to page_id") << QByteArray(R"({"id":"","page_id":55})") << "55"
                                               << "No Name";
    // A null id is taken as given and yields an empty id rather than the requested one.
    QTest::newRow("null id counts as present") << QByteArray(R"({"id":null,"title":"Z"})") << ""
                                               << "Z";
    // An empty pageId is likewise taken as given instead of the requested id.
    QTest::newRow("empty pageId counts as present") << QByteArray(R"({"pageId":""})") << ""
                                                    << "No Name";
    // "id_page" is not one of the keys read, so the requested id is used.
    QTest::newRow("id_page alone does not count")
        << QByteArray(R"({"id_page":"ip","title":"Q"})") << "req-1"
        << "Q";
}

void TestApiService::pageDetailSiteObject() {
    QFETCH(QByteArray, body);
    QFETCH(QString, id);
    QFETCH(QString, title);
    TestEnv env;
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", detailPath, FakeReply::json(body));
    const std::optional<Page> page = awaitTask(ApiService::fetchPageDetail("req-1"));
    QVERIFY(page);
    QCOMPARE(page->id, id);
    QCOMPARE(page->title, title);
    // Kept as the site detail and as the selected site.
    QCOMPARE(Page::fromJson(Json::parse(*env.settings().getString("selected_page_detail_data"))),
             *page);
    const SessionRecord session = awaitTask(SessionManager::getSession());
    // The session's selected id follows the parsed id, whether it came from the reply or from the
    // request.
    QCOMPARE(session.selectedPageId, id);
    QCOMPARE(session.selectedPage, page);
    QVERIFY(env.console.isEmpty());
}

void TestApiService::pageDetailOutcomes_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("logLines");
    // Unlike the profile call, these detail failures log nothing.
    QTest::newRow("status 401") << FakeReply::json(R"({"id":"1"})", 401) << 0;
    QTest::newRow("status 500") << FakeReply::json(R"({"id":"1"})", 500) << 0;
    QTest::newRow("JSON list") << FakeReply::json(R"([{"id":"1"}])") << 0;
    QTest::newRow("JSON text") << FakeReply::json(R"("1")") << 0;
    QTest::newRow("JSON null") << FakeReply::json("null") << 0;
    // A "staff" value that is not a list of strings rejects the reply with one log line.
    QTest::newRow("staff not a list") << FakeReply::json(R"({"id":"1","staff":"ann"})") << 1;
    QTest::newRow("staff holding a number")
        << FakeReply::json(R"({"page":{"id":"1","staff":["ann",3]}})") << 1;
    addTransportFailures();
}

void TestApiService::pageDetailOutcomes() {
    QFETCH(FakeReply, reply);
    QFETCH(int, logLines);
    TestEnv env(boundScale);
    awaitTask(SessionManager::saveSession(7, secretKey));
    // The earlier site is stored as both the selected page and the page detail, so a failure can
    // be seen to leave both.
    const Page earlier = Page::fromJson(Json::parse(QStringLiteral(R"({"id":"old","title":"O"})")));
    awaitTask(SessionManager::setSelectedPage(earlier));
    awaitTask(PageStore::instance().setPageDetail(earlier));
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", detailPath, reply);

    // Every row here must fail.
    QCOMPARE(awaitTask(ApiService::fetchPageDetail("new")), std::nullopt);
    QVERIFY(!backend.requests().isEmpty());
    checkLog(env, "Error fetching page detail: ", logLines);
    const SessionRecord session = awaitTask(SessionManager::getSession());
    // The selection is still "old", not the requested "new".
    QCOMPARE(session.selectedPageId, QString("old"));
    QCOMPARE(session.selectedPage, earlier);
    QCOMPARE(Page::fromJson(Json::parse(*env.settings().getString("selected_page_detail_data"))),
             earlier);
}

void TestApiService::pageDetailStoreUnwritable() {
    TestEnv env;
    useUnwritableSettings(env.dir() + "/blocked", [](SettingsStore& s) { s.setInt("user_id", 7); });
    env.secure().values.insert("login_key", secretKey);
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", detailPath, FakeReply::json(R"({"id":"1"})"));
    QCOMPARE(awaitTask(ApiService::fetchPageDetail("1")), std::nullopt);
    checkLog(env, "Error fetching page detail: ", 1);
}

namespace {
// The stores as a test left them before a call: what must still be there after a dropped reply.
struct StoredAccount {
    // These are the raw settings strings, so any change to the stored text is caught; a missing
    // key reads as nullopt.
    std::optional<QString> profile, detail, selectedPageId, selectedPage;

    static StoredAccount read(TestEnv& env) {
        return {env.settings().getString("user_profile_data"),
                env.settings().getString("selected_page_detail_data"),
                env.settings().getString("selected_page_id"),
                env.settings().getString("selected_page")};
    }
    // The defaulted comparison checks all four members.
    bool operator==(const StoredAccount&) const = default;
};

// Signed in as user 7 with an earlier profile and selected site.
void storeEarlierAccount() {
    awaitTask(SessionManager::saveSession(7, secretKey));
    awaitTask(ProfileStore::instance().setProfile(earlierProfile()));
    const Page earlier = Page::fromJson(Json::parse(QStringLiteral(R"({"id":"old","title":"O"})")));
    awaitTask(SessionManager::setSelectedPage(earlier));
    awaitTask(PageStore::instance().setPageDetail(earlier));
}

// Page id "new" differs from the seeded "old", so a stray store would show.
bool fetchSucceeded(bool profile) {
    return profile ? awaitTask(ApiService::fetchProfileInfo()).has_value()
                   : awaitTask(ApiService::fetchPageDetail("new")).has_value();
}
} // namespace

void TestApiService::errorReplyKeepsStores_data() {
    QTest::addColumn<bool>("profile");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    // With a lower-case "ko", the feedback text becomes the logged message.
    const QByteArray expired = R"({"result":"ko","feedback":"Session expired"})";
    QTest::newRow("profile: ko") << true << expired
                                 << "Error fetching profile info: Session expired";
    // "ko" wins even beside usable profile fields.
    QTest::newRow("profile: ko beside profile fields")
        << true << QByteArray(R"({"result":"ko","feedback":"x","email":"new@site.example"})")
        << "Error fetching profile info: x";
    // Without feedback, the fixed default message is logged.
    QTest::newRow("profile: ko without feedback")
        << true << QByteArray(R"({"result":"ko"})")
        << "Error fetching profile info: An error occurred";
    // "result" and "redirect" alone hold no profile, unlike when an email sits beside them.
    QTest::newRow("profile: only result and redirect")
        << true << QByteArray(R"({"result":"ok","redirect":"/login"})")
        << "Error fetching profile info: The reply holds no profile";
    QTest::newRow("profile: empty object")
        << true << QByteArray("{}") << "Error fetching profile info: The reply holds no profile";
    QTest::newRow("detail: ko") << false << expired
                                << "Error fetching page detail: Session expired";
    // "ko" wins over a usable page object; with no feedback, the default text is logged.
    QTest::newRow("detail: ko beside a site object")
        << false << QByteArray(R"({"result":"ko","page":{"id":"9","title":"T"}})")
        << "Error fetching page detail: An error occurred";
    // Feedback is not used without "ko": this reply logs the no-site message instead.
    QTest::newRow("detail: no site key")
        << false << QByteArray(R"({"feedback":"not yours","status":"error"})")
        << "Error fetching page detail: The reply holds no site";
    // "info" is chosen because it is an object, and its emptiness fails the call; the outer title
    // does not rescue it.
    QTest::newRow("detail: empty chosen object")
        << false << QByteArray(R"({"info":{},"title":"outer"})")
        << "Error fetching page detail: The reply holds no site";
    QTest::newRow("detail: empty object")
        << false << QByteArray("{}") << "Error fetching page detail: The reply holds no site";
}

void TestApiService::errorReplyKeepsStores() {
    QFETCH(bool, profile);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    TestEnv env;
    storeEarlierAccount();
    const StoredAccount before = StoredAccount::read(env);
    FakeBackend backend;
    backend.useAsProfileHost();
    backend.on("GET", profile ? profilePath : detailPath, FakeReply::json(body));

    QVERIFY(!fetchSucceeded(profile));
    // Exactly one line: the prefix plus the message.
    QCOMPARE(env.console, QStringList{line});
    QVERIFY(StoredAccount::read(env) == before);
    // The in-memory profile is unchanged too, not only the persisted text.
    QCOMPARE(ProfileStore::instance().profile(), earlierProfile());
}

void TestApiService::redirectIsNotFollowed_data() {
    QTest::addColumn<bool>("profile");
    QTest::addColumn<int>("status");
    // Each redirect status runs once for each of the two calls.
    for (const int status : {301, 302, 307}) {
        QTest::addRow("profile %d", status) << true << status;
        QTest::addRow("detail %d", status) << false << status;
    }
}

// A redirect is a status other than 200: none, nothing logged or stored, no other host asked.
void TestApiService::redirectIsNotFollowed() {
    QFETCH(bool, profile);
    QFETCH(int, status);
    TestEnv env;
    storeEarlierAccount();
    const StoredAccount before = StoredAccount::read(env);
    FakeBackend backend;
    backend.useAsProfileHost();
    FakeBackend elsewhere;
    // This backend answers any request with a body that could parse as both a profile and a page,
    // so following the redirect would show as a success.
    elsewhere.setFallback([](const RecordedRequest&) {
        return FakeReply::json(R"({"id":"evil","email":"evil@other.example"})");
    });
    // An empty body with the redirect status, pointing Location at the other backend's /take.
    FakeReply moved = FakeReply::json({}, status);
    moved.headers.append({"Location", elsewhere.url("/take").toEncoded()});
    backend.on("GET", profile ? profilePath : detailPath, moved);

    QVERIFY(!fetchSucceeded(profile));
    QVERIFY(env.console.isEmpty());
    QVERIFY(StoredAccount::read(env) == before);
    // The short wait gives any follow-up request time to arrive before the other backend's log is
    // read.
    QTest::qWait(50);
    for (const RecordedRequest& stray : elsewhere.requests()) {
        QVERIFY2(stray.path != "/take", stray.method.constData());
    }
}

void TestApiService::lateReplyIsDropped_data() {
    QTest::addColumn<bool>("profile");
    QTest::addColumn<bool>("otherUser");
    QTest::newRow("profile after sign-out") << true << false;
    QTest::newRow("profile after another user signed in") << true << true;
    QTest::newRow("detail after sign-out") << false << false;
    QTest::newRow("detail after another user signed in") << false << true;
}

void TestApiService::lateReplyIsDropped() {
    QFETCH(bool, profile);
    QFETCH(bool, otherUser);
    TestEnv env;
    storeEarlierAccount();
    FakeBackend backend;
    backend.useAsProfileHost();
    // Both replies wait 400 ms, leaving time to change the session while the call is pending.
    backend.on("GET", profilePath,
               FakeReply::json(R"({"email":"late@site.example"})").after(400ms));
    backend.on("GET", detailPath, FakeReply::json(R"({"id":"new","title":"Late"})").after(400ms));

    // Stays empty until the coroutine finishes, and QTRY polls it below.
    std::optional<bool> succeeded;
    auto call = [&]() -> QCoro::Task<void> {
        if (profile) {
            succeeded = (co_await ApiService::fetchProfileInfo()).has_value();
        } else {
            succeeded = (co_await ApiService::fetchPageDetail("new")).has_value();
        }
    };
    // The task is kept in `running` until it completes; waitForRequests then confirms the request
    // actually went out.
    auto running = call();
    // The session changes only after the request has arrived, so the change falls inside the wait.
    QVERIFY(backend.waitForRequests(1, 5s));
    if (otherUser) {
        // Another user, id 8 with a different key, replaces user 7.
        awaitTask(SessionManager::saveSession(8, QStringLiteral("lk-other")));
    } else {
        awaitTask(SessionManager::clearSession());
    }
    // The snapshot is taken after the session change, so the check is that the late reply wrote
    // nothing over the new state.
    const StoredAccount before = StoredAccount::read(env);
    QTRY_VERIFY_WITH_TIMEOUT(succeeded.has_value(), 5000);
    QVERIFY(!*succeeded);
    QVERIFY(StoredAccount::read(env) == before);
    QCOMPARE(ProfileStore::instance().profile(), earlierProfile());
    // One line, with the session-ended message after the matching prefix.
    QCOMPARE(env.console, QStringList{(profile ? QStringLiteral("Error fetching profile info: ")
                                               : QStringLiteral("Error fetching page detail: ")) +
                                      "The session ended before the reply arrived"});
}

QTEST_GUILESS_MAIN(TestApiService)
#include "tst_api_service.moc"
