/*
 * Exercises the home feed fetch from query to cache, and then the background warm-up built on it.
 * Each test sets up settings through TestEnv, points the API host at a FakeBackend and runs
 * ApiService::fetchHomeFeed or BackgroundRefreshService::warmFeedCache to completion with
 * awaitTask. It then checks the recorded requests, the cache entries written into settings and the
 * console. The warm-up tests seed position, feed locale and country settings to see which values
 * reach the query. The last test checks that the dispatcher hands the warm-up to the registered
 * scheduler instead of running it.
 */
#include "core/api_service.h"
#include "core/background_refresh_service.h"
#include "core/json.h"
#include "core/session_manager.h"
#include "core/settings_store.h"
#include "platform/background_task_scheduler.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_platform_locales.h"
#include "support/test_env.h"
#include "support/unwritable_settings.h"

#include <QTest>

using namespace std::chrono_literals;

// The home feed request and its cache, and the warm-up that a background task runs.
class TestHomeFeed : public QObject {
    Q_OBJECT

private slots:
    void query_data();
    void query();
    void reply_data();
    void reply();
    void cacheKeyWithoutCityAndRewrite();
    void cacheWriteFailureIsOnlyLogged();
    void warmUpTabs_data();
    void warmUpTabs();
    void warmUpLocaleAndCountry_data();
    void warmUpLocaleAndCountry();
    void dispatcherHandsTheSchedulerTheWarmUp();
};

namespace {
const QString feedPath = QStringLiteral("/api/subscriptions/home_feed/json");
using OptReal = std::optional<double>;
using OptText = std::optional<QString>;

// Holds the tasks handed to it until the test runs them.
class FakeScheduler : public BackgroundTaskScheduler {
public:
    // Keeps each task instead of running it, so the test decides when and how often it runs.
    void executeTask(Task task) override { tasks.append(std::move(task)); }
    QList<Task> tasks;
};

QByteArray cacheOf(TestEnv& env, const QString& key) {
    return env.settings().getString(key).value_or(QStringLiteral("<none>")).toUtf8();
}

// The tab of each request, in the order sent.
QStringList requestedTabs(const FakeBackend& backend) {
    QStringList tabs;
    // A request without a tab shows as ?, which keeps the list aligned with the requests sent.
    for (const RecordedRequest& request : backend.requests("GET", feedPath)) {
        tabs.append(request.queryValue("tab").value_or("?"));
    }
    return tabs;
}
} // namespace

void TestHomeFeed::query_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("position");
    QTest::addColumn<OptText>("cityId");
    QTest::addColumn<QByteArray>("rawQuery");
    // Every combination of locale, country, position and city, each given or blank.
    for (int mask = 0; mask < 16; ++mask) {
        // Each bit of mask turns one input on: mask 5 gives locale and position, but no country or
        // city.
        const bool hasLocale = mask & 1, hasCountry = mask & 2, hasPosition = mask & 4,
                   hasCity = mask & 8;
        // limit, skip and tab always come first, and the optional items follow in this fixed
        // order.
        QByteArray raw = "limit=12&skip=0&tab=foryou";
        raw += hasLocale ? "&locale=it_IT" : "";
        raw += hasCountry ? "&country=CH" : "";
        raw += hasPosition ? "&lat=45.4642&lon=-9.19" : "";
        raw += hasCity ? "&city_id=42" : "";
        // Blank inputs must be left out of the query: the locale of two spaces vanishes, the
        // country " ch " is trimmed and upper-cased to CH, and a city of one space is dropped just
        // like no city.
        QTest::addRow("%s %s %s %s", hasLocale ? "locale" : "-", hasCountry ? "country" : "-",
                      hasPosition ? "position" : "-", hasCity ? "city" : "-")
            << (hasLocale ? "it_IT" : "  ") << (hasCountry ? " ch " : "") << hasPosition
            << (hasCity ? OptText("42") : (mask & 1 ? OptText(" ") : OptText())) << raw;
    }
    // In the city, spaces become + and & becomes %26; the country is upper-cased from br to BR.
    QTest::newRow("values percent-encoded")
        << "pt_BR"
        << "br" << false << OptText("a b&c")
        << QByteArray("limit=12&skip=0&tab=foryou&locale=pt_BR&country=BR&city_id=a+b%26c");
}

void TestHomeFeed::query() {
    QFETCH(QString, locale);
    QFETCH(QString, country);
    QFETCH(bool, position);
    QFETCH(OptText, cityId);
    QFETCH(QByteArray, rawQuery);
    TestEnv env;
    // The saved session supplies the key that the request must carry in the LKEY header.
    awaitTask(SessionManager::saveSession(5, QStringLiteral("lk-5")));
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("GET", feedPath, FakeReply::json(R"({"items":[]})"));
    awaitTask(ApiService::fetchHomeFeed("foryou", locale, country,
                                        position ? OptReal(45.4642) : std::nullopt,
                                        position ? OptReal(-9.19) : std::nullopt, cityId));
    const RecordedRequest request = backend.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, feedPath);
    QCOMPARE(request.rawQuery, rawQuery);
    QCOMPARE(request.header("LKEY"), QByteArray("lk-5"));
    // A successful fetch logs nothing.
    QVERIFY(env.console.isEmpty());
}

void TestHomeFeed::reply_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("tab"); // asked for
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("servedTab");
    QTest::addColumn<bool>("cached");
    const QStringList none;
    QTest::newRow("items for the tab asked for")
        << FakeReply::json(R"({"items":[{"id":1},{"id":"b"},{"x":1},{"id":null}],"tab":"foryou"})")
        << "foryou" << QStringList{"1", "b", "", ""} << "foryou" << true;
    // tab_effective wins over tab, and because foryou differs from the nearby tab asked for,
    // nothing is cached.
    QTest::newRow("tab_effective differs")
        << FakeReply::json(R"({"items":[{"id":1}],"tab_effective":"foryou","tab":"nearby"})")
        << "nearby" << QStringList{"1"} << "foryou" << false;
    QTest::newRow("null tab_effective falls to tab")
        << FakeReply::json(R"({"items":[{"id":1}],"tab_effective":null,"tab":"following"})")
        << "following" << QStringList{"1"} << "following" << true;
    // A reply with no tab counts as foryou, so it matches and is cached; 2.5 keeps its decimal.
    QTest::newRow("no tab reads as foryou") << FakeReply::json(R"({"items":[{"id":2.5}]})")
                                            << "foryou" << QStringList{"2.5"} << "foryou" << true;
    // A numeric tab reads as 7, which differs from foryou, so nothing is cached.
    QTest::newRow("tab as a number") << FakeReply::json(R"({"items":[{"id":1}],"tab":7})")
                                     << "foryou" << QStringList{"1"} << "7" << false;
    // An empty list is not cached, even though the tab matches.
    QTest::newRow("no items") << FakeReply::json(R"({"items":[],"tab":"foryou"})") << "foryou"
                              << none << "foryou" << false;
    // Items that are not objects are dropped, leaving nothing, and the nested list is not
    // searched.
    QTest::newRow("items not objects")
        << FakeReply::json(R"({"items":[1,"x",null,[{"id":1}]],"tab":"foryou"})") << "foryou"
        << none << "foryou" << false;
    QTest::newRow("items not a list")
        << FakeReply::json(R"({"items":{"id":1}})") << "foryou" << none << "foryou" << false;
    // A reply with no usable object yields no items and the tab foryou, and caches nothing. The
    // same holds for a 500 status and for a closed connection.
    QTest::newRow("reply a list") << FakeReply::json(R"([{"id":1}])") << "nearby" << none
                                  << "foryou" << false;
    QTest::newRow("reply not JSON")
        << FakeReply::withType("text/html", "<p>x</p>") << "nearby" << none << "foryou" << false;
    QTest::newRow("status 500 with items")
        << FakeReply::json(R"({"items":[{"id":1}],"tab":"nearby"})", 500) << "nearby" << none
        << "foryou" << false;
    QTest::newRow("connection closed")
        << FakeReply::closeWithoutReply() << "nearby" << none << "foryou" << false;
}

void TestHomeFeed::reply() {
    QFETCH(FakeReply, reply);
    QFETCH(QString, tab);
    QFETCH(QStringList, ids);
    QFETCH(QString, servedTab);
    QFETCH(bool, cached);
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("GET", feedPath, reply);
    const HomeFeedResponse response = awaitTask(
        ApiService::fetchHomeFeed(tab, "it_IT", "ch", std::nullopt, std::nullopt, OptText("42")));
    QStringList got;
    for (const HomeFeedItem& item : response.items) {
        got.append(item.id);
    }
    QCOMPARE(got, ids);
    QCOMPARE(response.tab, servedTab);
    // Kept under the request's own values, the raw items as compact JSON.
    const QString key = "home_feed_cache_v1_" + tab + "_it_IT_ch_42";
    // The cache holds the items array rewritten as compact JSON, so it is compared with the reply
    // body parsed and written again.
    if (cached) {
        QCOMPARE(cacheOf(env, key),
                 Json::write(Json::field(Json::parse(reply.body), "items")).toUtf8());
    } else {
        QVERIFY(!env.settings().contains(key));
    }
    // Malformed or failed replies are not logged either.
    QVERIFY(env.console.isEmpty());
}

void TestHomeFeed::cacheKeyWithoutCityAndRewrite() {
    TestEnv env;
    // With no country and no city, their parts of the key are empty, which leaves two trailing
    // underscores.
    const QString key = "home_feed_cache_v1_nearby_en_US__";
    env.settings().setStringList(key, {"damaged"}); // an entry of the wrong type is replaced
    FakeBackend backend;
    backend.useAsApiHost();
    // The spacing inside this reply is gone from the cached text.
    backend.on("GET", feedPath, FakeReply::json(R"({"tab":"nearby","items":[ {"id" : "n1"} ]})"));
    const HomeFeedResponse response =
        awaitTask(ApiService::fetchHomeFeed("nearby", "en_US", "", 1.5, 2.0, std::nullopt));
    QCOMPARE(response.items, QList<HomeFeedItem>{{"n1"}});
    QCOMPARE(cacheOf(env, key), QByteArray(R"([{"id":"n1"}])"));
}

void TestHomeFeed::cacheWriteFailureIsOnlyLogged() {
    TestEnv env;
    // Settings that cannot be written make the cache write fail, yet the fetch must still return
    // its items.
    useUnwritableSettings(env.dir() + "/blocked");
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("GET", feedPath, FakeReply::json(R"({"items":[{"id":"a"}]})"));
    const HomeFeedResponse response =
        awaitTask(ApiService::fetchHomeFeed("foryou", "", "", std::nullopt, std::nullopt, {}));
    QCOMPARE(response.items, QList<HomeFeedItem>{{"a"}});
    // Exactly one line is logged, for the failed write.
    QCOMPARE(env.console.size(), 1);
    QVERIFY2(env.console.first().startsWith("Feed cache write failed: "),
             qPrintable(env.console.first()));
}

void TestHomeFeed::warmUpTabs_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("position");
    QTest::addColumn<QStringList>("tabs");
    // The warm-up always asks for foryou, adds following when signed in and nearby when a position
    // is saved, in that order.
    QTest::newRow("signed out, no position") << false << false << QStringList{"foryou"};
    QTest::newRow("signed in, no position") << true << false << QStringList{"foryou", "following"};
    QTest::newRow("signed out, position") << false << true << QStringList{"foryou", "nearby"};
    QTest::newRow("signed in, position")
        << true << true << QStringList{"foryou", "following", "nearby"};
}

void TestHomeFeed::warmUpTabs() {
    QFETCH(bool, signedIn);
    QFETCH(bool, position);
    QFETCH(QStringList, tabs);
    TestEnv env;
    // The platform locale en_US fixes the locale part of the cache keys checked below.
    FakePlatformLocales::use({}, {}, "en_US");
    if (signedIn) {
        awaitTask(SessionManager::saveSession(5, QStringLiteral("lk-5")));
    }
    if (position) {
        env.settings().setDouble("location_latitude", 45.5);
        env.settings().setDouble("location_longitude", 9.25);
        env.settings().setInt("location_fetched_at_ms", 1765000000000);
    }
    // The lower-case it is sent upper-cased as IT; the city id goes through as is.
    env.settings().setString("feed_country", "it");
    env.settings().setString("feed_city_id", "42");
    FakeBackend backend;
    backend.useAsApiHost();
    // Slow replies: fetched one after another, the second tab would be asked for only after
    // the first reply, long after the wait below.
    backend.on("GET", feedPath, FakeReply::json(R"({"items":[{"id":"x"}]})").after(1500ms));
    std::optional<bool> done;
    auto warm = [&]() -> QCoro::Task<void> {
        co_await BackgroundRefreshService::warmFeedCache();
        done = true;
    };
    auto running = warm();
    // All tabs must be asked for within 1200 ms while each reply takes 1500 ms, which holds only
    // if the requests go out together. The unset done shows that the warm-up still waits for the
    // replies.
    QVERIFY(backend.waitForRequests(tabs.size(), 1200ms));
    QVERIFY(!done);
    QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 10000);
    QCOMPARE(requestedTabs(backend), tabs);
    // Every tab's request carries the same country, city and position.
    for (const RecordedRequest& request : backend.requests()) {
        QCOMPARE(request.queryValue("country"), OptText("IT"));
        QCOMPARE(request.queryValue("city_id"), OptText("42"));
        QCOMPARE(request.queryValue("lat"), position ? OptText("45.5") : std::nullopt);
        QCOMPARE(request.queryValue("lon"), position ? OptText("9.25") : std::nullopt);
    }
    // Only the tab the backend served is kept: every reply here is "foryou".
    QCOMPARE(cacheOf(env, "home_feed_cache_v1_foryou_en_US_IT_42"), QByteArray(R"([{"id":"x"}])"));
    // The following request got a foryou reply, so its key is never written.
    QVERIFY(!env.settings().contains("home_feed_cache_v1_following_en_US_IT_42"));
}

void TestHomeFeed::warmUpLocaleAndCountry_data() {
    QTest::addColumn<OptText>("feedLocale");
    QTest::addColumn<OptText>("positionLocale"); // none: no cached position
    QTest::addColumn<QString>("platformName");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("country");
    const OptText none;
    // feed_locale it becomes it_IT, and the country comes from the position, with ch upper-cased
    // to CH.
    QTest::newRow("feed locale") << OptText("it") << OptText("de_CH") << "fr_CA"
                                 << "it_IT"
                                 << "CH";
    // A feed locale that has a country gives both the locale and the country.
    QTest::newRow("feed locale with country") << OptText("pt_BR") << none << "fr_CA"
                                              << "pt_BR"
                                              << "BR";
    // A hyphenated feed locale gives its country AT, while the locale falls back to en_US.
    QTest::newRow("hyphenated feed locale") << OptText("de-AT") << none << "fr_CA"
                                            << "en_US"
                                            << "AT";
    // A blank feed locale is ignored, and the position's locale is used instead.
    QTest::newRow("blank feed locale, position's") << OptText("  ") << OptText("de_CH") << "fr_CA"
                                                   << "de_CH"
                                                   << "CH";
    // With neither a feed locale nor a position, the platform locale gives both parts.
    QTest::newRow("platform's") << none << none << "fr_CA"
                                << "fr_CA"
                                << "CA";
    // A hyphen in the platform name is turned into an underscore.
    QTest::newRow("platform's with hyphen") << none << none << "es-MX"
                                            << "es_MX"
                                            << "MX";
    // A platform locale without a country gives ja_JP, and the country falls back to IT.
    QTest::newRow("platform's without country") << none << none << "ja"
                                                << "ja_JP"
                                                << "IT";
    // The C locale gives en_US and the country IT.
    QTest::newRow("platform C") << none << none << "C"
                                << "en_US"
                                << "IT";
}

void TestHomeFeed::warmUpLocaleAndCountry() {
    QFETCH(OptText, feedLocale);
    QFETCH(OptText, positionLocale);
    QFETCH(QString, platformName);
    QFETCH(QString, locale);
    QFETCH(QString, country);
    TestEnv env;
    FakePlatformLocales::use({}, {}, platformName);
    if (feedLocale) {
        env.settings().setString("feed_locale", *feedLocale);
    }
    if (positionLocale) {
        env.settings().setDouble("location_latitude", 1);
        env.settings().setDouble("location_longitude", 2);
        env.settings().setInt("location_fetched_at_ms", 3);
        env.settings().setString("location_locale", *positionLocale);
        env.settings().setString("location_country", "ch");
    }
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("GET", feedPath, FakeReply::json("{}"));
    awaitTask(BackgroundRefreshService::warmFeedCache());
    // At least one request must go out, and every one must carry the expected locale and country.
    QVERIFY(!backend.requests().isEmpty());
    for (const RecordedRequest& request : backend.requests()) {
        QCOMPARE(request.queryValue("locale"), OptText(locale));
        QCOMPARE(request.queryValue("country"), OptText(country));
    }
}

void TestHomeFeed::dispatcherHandsTheSchedulerTheWarmUp() {
    TestEnv env;
    FakePlatformLocales::use({}, {}, "en_US");
    auto owned = std::make_unique<FakeScheduler>();
    FakeScheduler& scheduler = *owned;
    // The registry takes ownership; the reference is kept so the test can read the tasks it
    // receives.
    Registry::instance().setBackgroundTaskScheduler(std::move(owned));
    FakeBackend backend;
    backend.useAsApiHost();
    backend.on("GET", feedPath, FakeReply::json(R"({"items":[{"id":"a"}]})"));

    backgroundRefreshDispatcher();
    QCOMPARE(scheduler.tasks.size(), 1);
    QVERIFY(backend.requests().isEmpty()); // handed over, not run
    // Running the stored task sends the single foryou request, since no session or position is
    // set, and reports true.
    QCOMPARE(awaitTask(scheduler.tasks.first()()), true);
    QCOMPARE(requestedTabs(backend), QStringList{"foryou"});
    QVERIFY(env.console.isEmpty());

    // A failing warm-up is logged, and the task still reports success.
    env.settings().setString("location_latitude", "damaged");
    // Longitude and time are valid, so only the text latitude makes reading the position fail.
    env.settings().setDouble("location_longitude", 2);
    env.settings().setInt("location_fetched_at_ms", 3);
    QCOMPARE(awaitTask(scheduler.tasks.first()()), true);
    // The setting's error is logged behind a fixed prefix.
    QCOMPARE(env.console, QStringList{"Background refresh failed: The setting "
                                      "\"location_latitude\" is not a real number"});
    // No request went out on the failing run; the single foryou request is still the one from the
    // first run.
    QCOMPARE(requestedTabs(backend), QStringList{"foryou"});
}

QTEST_GUILESS_MAIN(TestHomeFeed)
#include "tst_home_feed.moc"
