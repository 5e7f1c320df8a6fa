/*
 * Checks the singleton stores that keep their state in the settings file. Most tests make a
 * TestEnv and put a value in the settings, as raw JSON through storeRaw when the stored type
 * itself is under test. They then await a store's init, set or clear and check the store's memory,
 * the file, the signals counted by QSignalSpy and the console lines. Lambdas record whether the
 * key is present in the settings when a signal fires, which shows that stores write before they
 * notify. Write failures come from useUnwritableSettings, and Stores::resetAll returns the shared
 * instances to their defaults.
 */
#include "core/json.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "core/stores/cart_store.h"
#include "core/stores/feed_settings_store.h"
#include "core/stores/industry_service.h"
#include "core/stores/locale_store.h"
#include "core/stores/page_store.h"
#include "core/stores/profile_store.h"
#include "core/stores/stores.h"
#include "core/stores/theme_store.h"
#include "support/await_task.h"
#include "support/test_env.h"
#include "support/unwritable_settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The settings stores: what each reads and writes, when it notifies, and how it fails.
class TestStores : public QObject {
    Q_OBJECT

private slots:
    void instancesAreSharedUntilReset();
    void themeInit_data();
    void themeInit();
    void parseLocale_data();
    void parseLocale();
    void localeInit_data();
    void localeInit();
    void feedSettingsDropCityWithoutCountry_data();
    void feedSettingsDropCityWithoutCountry();
    void industryInit();
    void profileInitReadsStoredProfile();
    void profileInitUndecodable_data();
    void profileInitUndecodable();
    void profileInitWrongTypeFails();
    void profileSetAndClearNotifyAfterWrite();
    void profileWriteFailureKeepsMemoryChange();
    void pageInit_data();
    void pageInit();
    void pageSetAndClear();
    void pageWriteFailureDoesNotNotify();
    void cartClearOnStoreNeverLoaded();
    void cartInitOnlyOnce();
    void cartUnreadableStoredCartStillClears_data();
    void cartUnreadableStoredCartStillClears();
    void cartWriteFailure();
};

namespace {
// Puts `json` as the raw stored value of `key`, as another program version might have left it.
void storeRaw(TestEnv& env, const QString& key, const QString& json) {
    QFile file(env.settings().filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"%1\": %2}").arg(key, json).toUtf8());
    file.close();
    env.settings().reload();
    QVERIFY(env.settings().contains(key));
}
} // namespace

// instance() hands back the same object on every call, and the dark mode loaded from 2 stays in it
// until resetAll brings back the default "system".
void TestStores::instancesAreSharedUntilReset() {
    TestEnv env;
    ThemeStore* theme = &ThemeStore::instance();
    QCOMPARE(&ThemeStore::instance(), theme);
    QCOMPARE(&CartStore::instance(), &CartStore::instance());
    env.settings().setInt("app_theme_mode", 2);
    awaitTask(ThemeStore::instance().init());
    QCOMPARE(ThemeStore::instance().mode(), ThemeMode::dark);
    Stores::resetAll();
    QCOMPARE(ThemeStore::instance().mode(), ThemeMode::system);
}

// Only the whole numbers 0, 1 and 2 load. Out-of-range numbers, a quoted number, a fraction, a
// boolean and null all throw AppError and leave "system" without a signal. A stored 0 still
// signals once even though it equals the default, while nothing stored signals nothing.
void TestStores::themeInit_data() {
    QTest::addColumn<QString>("stored"); // raw JSON, "-" for nothing
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("notifications");
    QTest::newRow("nothing") << "-" << false << int(ThemeMode::system) << 0;
    QTest::newRow("0 system") << "0" << false << int(ThemeMode::system) << 1;
    QTest::newRow("1 light") << "1" << false << int(ThemeMode::light) << 1;
    QTest::newRow("2 dark") << "2" << false << int(ThemeMode::dark) << 1;
    QTest::newRow("3 out of range") << "3" << true << int(ThemeMode::system) << 0;
    QTest::newRow("-1 out of range") << "-1" << true << int(ThemeMode::system) << 0;
    QTest::newRow("text") << "\"2\"" << true << int(ThemeMode::system) << 0;
    QTest::newRow("real") << "1.5" << true << int(ThemeMode::system) << 0;
    QTest::newRow("truth") << "true" << true << int(ThemeMode::system) << 0;
    QTest::newRow("null") << "null" << true << int(ThemeMode::system) << 0;
}

void TestStores::themeInit() {
    QFETCH(QString, stored);
    QFETCH(bool, fails);
    QFETCH(int, mode);
    QFETCH(int, notifications);
    TestEnv env;
    if (stored != "-") {
        storeRaw(env, "app_theme_mode", stored);
    }
    // The spy is made after the raw value is written, so it counts only what init announces.
    QSignalSpy spy(&ThemeStore::instance(), &ThemeStore::changed);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(ThemeStore::instance().init()));
    } else {
        awaitTask(ThemeStore::instance().init());
    }
    QCOMPARE(int(ThemeStore::instance().mode()), mode);
    QCOMPARE(spy.count(), notifications);
}

// The rows fix the parse rules: case is normalised (EN-us gives en_US) and blanks are trimmed.
// Parts after language and country are dropped, and a country part of one or four letters is
// dropped too (es_X gives es, zh_Hans gives zh). ko, empty text and blanks give no locale.
void TestStores::parseLocale_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name"); // "-" for no locale
    QTest::newRow("EN-us") << "EN-us"
                           << "en_US";
    QTest::newRow("pt-BR-x") << "pt-BR-x"
                             << "pt_BR";
    QTest::newRow("zh_Hans") << "zh_Hans"
                             << "zh";
    QTest::newRow("fi with blanks") << " fi "
                                    << "fi";
    QTest::newRow("ko") << "ko"
                        << "-";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("blanks") << "   "
                            << "-";
    QTest::newRow("it") << "it"
                        << "it";
    QTest::newRow("trailing separator") << "de_"
                                        << "de";
    QTest::newRow("country with blank") << "fr_ ch"
                                        << "fr_CH";
    QTest::newRow("one-letter country") << "es_X"
                                        << "es";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "ja_JP";
}

void TestStores::parseLocale() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    const std::optional<AppLocale> locale = LocaleStore::parse(text);
    // "-" stands for no locale, so one comparison covers both outcomes.
    QCOMPARE(locale ? locale->name() : QString("-"), name);
}

// A string that parses to no locale is not an error: it loads nothing and signals nothing. Only a
// stored value that is not a string, such as a number or a list, throws SettingsTypeError.
void TestStores::localeInit_data() {
    QTest::addColumn<QString>("stored"); // raw JSON, "-" for nothing
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("notifications");
    QTest::newRow("nothing") << "-" << false << "-" << 0;
    QTest::newRow("pt-BR") << "\"pt-BR\"" << false << "pt_BR" << 1;
    QTest::newRow("unknown language") << "\"ko\"" << false << "-" << 0;
    QTest::newRow("number") << "5" << true << "-" << 0;
    QTest::newRow("list") << "[\"it\"]" << true << "-" << 0;
}

void TestStores::localeInit() {
    QFETCH(QString, stored);
    QFETCH(bool, fails);
    QFETCH(QString, name);
    QFETCH(int, notifications);
    TestEnv env;
    if (stored != "-") {
        storeRaw(env, "feed_locale", stored);
    }
    QSignalSpy spy(&LocaleStore::instance(), &LocaleStore::changed);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(SettingsTypeError, awaitTask(LocaleStore::instance().init()));
    } else {
        awaitTask(LocaleStore::instance().init());
    }
    const auto locale = LocaleStore::instance().locale();
    QCOMPARE(locale ? locale->name() : QString("-"), name);
    QCOMPARE(spy.count(), notifications);
}

void TestStores::feedSettingsDropCityWithoutCountry_data() {
    QTest::addColumn<QString>("country"); // "-" for none
    QTest::addColumn<QString>("cityId");
    QTest::addColumn<bool>("kept");
    QTest::newRow("country of blanks") << "  "
                                       << "42" << false;
    QTest::newRow("no country") << "-"
                                << "42" << false;
    QTest::newRow("country IT") << "IT"
                                << "42" << true;
    QTest::newRow("empty city id stays") << "-"
                                         << "" << true;
}

// read removes the stored city id and name when the country is missing or only blanks, but keeps
// an empty city id even then. The reload shows that the removal reached the file and not just
// memory.
void TestStores::feedSettingsDropCityWithoutCountry() {
    QFETCH(QString, country);
    QFETCH(QString, cityId);
    QFETCH(bool, kept);
    TestEnv env;
    if (country != "-") {
        env.settings().setString("feed_country", country);
    }
    env.settings().setString("feed_city_id", cityId);
    env.settings().setString("feed_city_name", "Rome");
    env.settings().setString("feed_locale", "it");
    const FeedSettings feed = awaitTask(FeedSettingsStore::read());
    QCOMPARE(feed.locale, QString("it"));
    // A country of blanks is still returned as stored; only the city is dropped because of it.
    QCOMPARE(feed.country, country == "-" ? std::nullopt : std::optional<QString>(country));
    QCOMPARE(feed.cityId, kept ? std::optional<QString>(cityId) : std::nullopt);
    QCOMPARE(env.settings().contains("feed_city_id"), kept);
    QCOMPARE(env.settings().contains("feed_city_name"), kept);
    env.settings().reload();
    QCOMPARE(env.settings().contains("feed_city_id"), kept);
}

// Nothing stored and a stored integer both load, while the same 4 stored as a string throws
// SettingsTypeError, so the stored type decides, not the value.
void TestStores::industryInit() {
    TestEnv env;
    awaitTask(IndustryService::instance().init());
    env.settings().setInt("selected_industry_sector", 4);
    awaitTask(IndustryService::instance().init());
    env.settings().setString("selected_industry_sector", "4");
    QVERIFY_THROWS_EXCEPTION(SettingsTypeError, awaitTask(IndustryService::instance().init()));
}

void TestStores::profileInitReadsStoredProfile() {
    TestEnv env;
    // The profile is kept as JSON text inside a settings string, and uid is read from a JSON
    // number.
    env.settings().setString("user_profile_data", R"({"email":"a@b.example","uid":3})");
    QSignalSpy spy(&ProfileStore::instance(), &ProfileStore::changed);
    awaitTask(ProfileStore::instance().init());
    QVERIFY(ProfileStore::instance().profile());
    QCOMPARE(ProfileStore::instance().profile()->email, QString("a@b.example"));
    QCOMPARE(ProfileStore::instance().profile()->uid, 3);
    QCOMPARE(spy.count(), 1);
}

// Each value is a string that does not decode to a profile; the first, cut short, holds a password
// that must never reach the log.
void TestStores::profileInitUndecodable_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("cut short") << R"({"email":"a@b.example","password":"hunter2")";
    QTest::newRow("list") << "[1]";
    QTest::newRow("text") << "\"hunter2\"";
    QTest::newRow("empty") << "";
}

void TestStores::profileInitUndecodable() {
    QFETCH(QString, stored);
    TestEnv env;
    env.settings().setString("user_profile_data", stored);
    QSignalSpy spy(&ProfileStore::instance(), &ProfileStore::changed);
    // An undecodable profile is not an error: init leaves no profile, sends no signal and logs one
    // line.
    awaitTask(ProfileStore::instance().init());
    QVERIFY(!ProfileStore::instance().profile());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(env.console.size(), 1);
    QVERIFY(env.console.at(0).startsWith("Error decoding profile: "));
    // The line must say more than the prefix, yet it must never echo the stored text.
    QVERIFY(env.console.at(0).size() > QString("Error decoding profile: ").size());
    QVERIFY(!env.console.at(0).contains("hunter2"));
}

// A stored integer fails before any decoding, so unlike undecodable text it throws and logs
// nothing.
void TestStores::profileInitWrongTypeFails() {
    TestEnv env;
    env.settings().setInt("user_profile_data", 7);
    QVERIFY_THROWS_EXCEPTION(SettingsTypeError, awaitTask(ProfileStore::instance().init()));
    QVERIFY(!ProfileStore::instance().profile());
    QVERIFY(env.console.isEmpty());
}

void TestStores::profileSetAndClearNotifyAfterWrite() {
    TestEnv env;
    ProfileStore& store = ProfileStore::instance();
    QList<bool> storedAtSignal;
    // Records, at each signal, whether the key is in the settings. The result {true, false} means
    // setProfile wrote before notifying and clear removed the key before notifying.
    connect(&store, &ProfileStore::changed, this,
            [&] { storedAtSignal.append(env.settings().contains("user_profile_data")); });
    const Profile profile = Profile::fromJson(Json::parse(QStringLiteral(R"({"email":"e@x"})")));
    awaitTask(store.setProfile(profile));
    QCOMPARE(store.profile(), profile);
    QCOMPARE(env.settings().getString("user_profile_data"), Json::write(profile.toJson()));
    awaitTask(store.clear());
    QVERIFY(!store.profile());
    QVERIFY(!env.settings().contains("user_profile_data"));
    QCOMPARE(storedAtSignal, QList<bool>({true, false}));
    // Cleared, then loaded again: nothing.
    Stores::resetAll();
    awaitTask(ProfileStore::instance().init());
    QVERIFY(!ProfileStore::instance().profile());
}

void TestStores::profileWriteFailureKeepsMemoryChange() {
    TestEnv env;
    // Seeds an old profile and then makes every later write fail.
    useUnwritableSettings(env.dir() + "/blocked", [](SettingsStore& s) {
        s.setString("user_profile_data", R"({"email":"old@x"})");
    });
    ProfileStore& store = ProfileStore::instance();
    awaitTask(store.init());
    QSignalSpy spy(&store, &ProfileStore::changed);
    const Profile fresh = Profile::fromJson(Json::parse(QStringLiteral(R"({"email":"new@x"})")));
    // The failed write still leaves the new profile in memory, and the failed clear still empties
    // it; neither of them sends changed.
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, awaitTask(store.setProfile(fresh)));
    QCOMPARE(store.profile()->email, QString("new@x"));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, awaitTask(store.clear()));
    QVERIFY(!store.profile());
    QCOMPARE(spy.count(), 0);
}

// The page detail is stored as a JSON string that itself holds JSON, and its staff must be a list.
// Every unreadable case is logged and skipped, even a number where a string belongs, since init
// here is never expected to throw.
void TestStores::pageInit_data() {
    QTest::addColumn<QString>("stored"); // raw JSON, "-" for nothing
    QTest::addColumn<bool>("readable");
    QTest::newRow("nothing") << "-" << true;
    QTest::newRow("site") << R"("{\"id\":\"p1\",\"staff\":[\"a\"]}")" << true;
    QTest::newRow("bad staff") << R"("{\"id\":\"p1\",\"staff\":\"a\"}")" << false;
    QTest::newRow("not JSON") << R"("{\"id\"")" << false;
    QTest::newRow("JSON list") << R"("[]")" << false;
    QTest::newRow("stored as number") << "12" << false;
}

void TestStores::pageInit() {
    QFETCH(QString, stored);
    QFETCH(bool, readable);
    TestEnv env;
    if (stored != "-") {
        storeRaw(env, "selected_page_detail_data", stored);
    }
    QSignalSpy spy(&PageStore::instance(), &PageStore::changed);
    awaitTask(PageStore::instance().init());
    // Only a readable stored page announces a change; nothing stored sends nothing.
    QCOMPARE(spy.count(), readable && stored != "-" ? 1 : 0);
    if (readable) {
        QVERIFY(env.console.isEmpty());
    } else {
        QCOMPARE(env.console.size(), 1);
        QVERIFY(env.console.at(0).startsWith("Error decoding page detail: "));
    }
}

void TestStores::pageSetAndClear() {
    TestEnv env;
    PageStore& store = PageStore::instance();
    QList<bool> storedAtSignal;
    connect(&store, &PageStore::changed, this,
            [&] { storedAtSignal.append(env.settings().contains("selected_page_detail_data")); });
    const Page page = Page::fromJson(Json::parse(QStringLiteral(R"({"id":"p1","domain":"d"})")));
    awaitTask(store.setPageDetail(page));
    // The stored text is exactly the page written as JSON, and it decodes back to an equal page.
    const QString stored = *env.settings().getString("selected_page_detail_data");
    QCOMPARE(stored, Json::write(page.toJson()));
    QVERIFY(Page::fromJson(Json::parse(stored)) == page);
    awaitTask(store.clear());
    QVERIFY(!env.settings().contains("selected_page_detail_data"));
    // As with profiles, each signal comes after the write it reports.
    QCOMPARE(storedAtSignal, QList<bool>({true, false}));
}

void TestStores::pageWriteFailureDoesNotNotify() {
    TestEnv env;
    // Seeds a stored page, then makes writes fail; setting and clearing both throw and neither
    // notifies.
    useUnwritableSettings(env.dir() + "/blocked",
                          [](SettingsStore& s) { s.setString("selected_page_detail_data", "{}"); });
    QSignalSpy spy(&PageStore::instance(), &PageStore::changed);
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError,
                             awaitTask(PageStore::instance().setPageDetail(Page())));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, awaitTask(PageStore::instance().clear()));
    QCOMPARE(spy.count(), 0);
}

void TestStores::cartClearOnStoreNeverLoaded() {
    TestEnv env;
    // Three entries: one with an integer quantity, one with a quoted quantity and one with only a
    // title.
    env.settings().setString(
        "local_cart_items", R"([{"id":"a","quantity":2},{"id":"b","quantity":"3"},{"title":"x"}])");
    CartStore& cart = CartStore::instance();
    QVERIFY(!cart.loaded());
    QSignalSpy counts(&cart, &CartStore::countChanged);
    QSignalSpy changes(&cart, &CartStore::changed);
    QList<QString> storedAtSignal;
    connect(&cart, &CartStore::changed, this,
            [&] { storedAtSignal.append(*env.settings().getString("local_cart_items")); });
    // clear on a cart never loaded first loads the stored items and then saves the empty cart, so
    // two changes are sent.
    awaitTask(cart.clear());
    QVERIFY(cart.loaded());
    QVERIFY(cart.items().isEmpty());
    QCOMPARE(cart.count(), 0);
    QCOMPARE(cart.itemCount(), 0);
    QCOMPARE(env.settings().getString("local_cart_items"), QString("[]"));
    // Loaded (count 5), then saved empty (count 0).
    QCOMPARE(counts.count(), 2);
    QCOMPARE(counts.at(0).at(0).toLongLong(), 5);
    QCOMPARE(counts.at(1).at(0).toLongLong(), 0);
    QCOMPARE(changes.count(), 2);
    // The last change signal comes after "[]" is already in the settings.
    QCOMPARE(storedAtSignal.last(), QString("[]"));
}

void TestStores::cartInitOnlyOnce() {
    TestEnv env;
    env.settings().setString("local_cart_items", R"([{"id":"a","quantity":4}])");
    CartStore& cart = CartStore::instance();
    awaitTask(cart.init());
    QCOMPARE(cart.items().size(), 1);
    QCOMPARE(cart.count(), 4);
    env.settings().setString("local_cart_items", R"([])");
    QSignalSpy changes(&cart, &CartStore::changed);
    // A second init does not read the settings again: the cart keeps its one item and sends
    // nothing, though the stored list is now empty.
    awaitTask(cart.init());
    QCOMPARE(cart.items().size(), 1);
    QCOMPARE(changes.count(), 0);
}

// Values the cart cannot read: a string of broken JSON, a number, and a list holding text instead
// of items.
void TestStores::cartUnreadableStoredCartStillClears_data() {
    QTest::addColumn<QString>("stored"); // raw JSON
    QTest::newRow("not JSON") << R"("[{\"id\":")";
    QTest::newRow("stored as number") << "3";
    QTest::newRow("stored as list of texts") << R"(["a"])";
}

void TestStores::cartUnreadableStoredCartStillClears() {
    QFETCH(QString, stored);
    TestEnv env;
    storeRaw(env, "local_cart_items", stored);
    // clear on an unreadable cart logs one decoding line and still saves "[]" with count 0.
    awaitTask(CartStore::instance().clear());
    QCOMPARE(env.settings().getString("local_cart_items"), QString("[]"));
    QCOMPARE(CartStore::instance().count(), 0);
    QCOMPARE(env.console.size(), 1);
    QVERIFY(env.console.at(0).startsWith("Error decoding cart: "));
}

void TestStores::cartWriteFailure() {
    TestEnv env;
    useUnwritableSettings(env.dir() + "/blocked", [](SettingsStore& s) {
        s.setString("local_cart_items", R"([{"id":"a","quantity":2}])");
    });
    CartStore& cart = CartStore::instance();
    QSignalSpy changes(&cart, &CartStore::changed);
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, awaitTask(cart.clear()));
    // The load published; the failed save did not.
    QCOMPARE(changes.count(), 1);
    // Only the memory side of the save takes effect: the items are empty while count still reports
    // the 2 that were loaded.
    QCOMPARE(cart.count(), 2);
    QVERIFY(cart.items().isEmpty());
}

// Runs with a QCoreApplication and no GUI, which is enough because these tests build no widgets.
QTEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"
