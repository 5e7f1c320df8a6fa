/*
 * Tests LocationService's locale mapping, resolveUserCountry's fallback order and the reading of
 * the cached position from settings. Each data-driven row sets its inputs through TestEnv's
 * settings or FakePlatformLocales and compares a single result. The last test uses the real
 * PlatformLocales by swapping QLocale's default. readCached is asynchronous and is driven to
 * completion with awaitTask, which also passes its exceptions on to the caller.
 */
#include "core/location_service.h"
#include "core/resolve_user_country.h"
#include "core/settings_store.h"
#include "support/await_task.h"
#include "support/fake_platform_locales.h"
#include "support/test_env.h"

#include <QTest>

using OptText = std::optional<QString>;
// Registers the optional text with Qt's metatype system, so QTest columns and QFETCH can carry it,
// including its empty state.
Q_DECLARE_METATYPE(OptText)

// The locale codes of the home feed, the country rule and the cached position.
class TestLocationService : public QObject {
    Q_OBJECT

private slots:
    void toApiLocale_data();
    void toApiLocale();
    void normalizeApiLocale_data();
    void normalizeApiLocale();
    void resolveUserCountry_data();
    void resolveUserCountry();
    void readCached_data();
    void readCached();
    void damagedCachedPositionFails();
    void systemFormReadsTheCurrentRegion_data();
    void systemFormReadsTheCurrentRegion();
};

// The rows show the rules: the language is trimmed and lower-cased, the country is trimmed and
// upper-cased, and a blank country counts as none. Without a country, known languages take their
// own country and others fall back to en_US. Example: " de " with " at " gives de_AT, while ko
// alone gives en_US but ko with kr gives ko_KR.
void TestLocationService::toApiLocale_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<OptText>("country");
    QTest::addColumn<QString>("expected");
    const OptText none;
    QTest::newRow("IT without a country") << "IT" << none << "it_IT";
    QTest::newRow("it with ch") << "it" << OptText("ch") << "it_CH";
    QTest::newRow("en") << "en" << none << "en_US";
    QTest::newRow("blanks around both") << " de " << OptText(" at ") << "de_AT";
    QTest::newRow("blank country counts as none") << "fr" << OptText("  ") << "fr_FR";
    QTest::newRow("es") << "es" << none << "es_ES";
    QTest::newRow("pt") << "pt" << none << "pt_PT";
    QTest::newRow("zh") << "zh" << none << "zh_CN";
    QTest::newRow("ja") << "ja" << none << "ja_JP";
    QTest::newRow("fi") << "FI" << none << "fi_FI";
    QTest::newRow("other language") << "ko" << none << "en_US";
    QTest::newRow("other language with a country") << "ko" << OptText("kr") << "ko_KR";
    QTest::newRow("one letter") << "e" << none << "en_US";
    // A language that is empty, blank or one letter yields en_US, even when a country is given.
    QTest::newRow("empty language") << "" << OptText("IT") << "en_US";
    QTest::newRow("blank language") << "   " << none << "en_US";
}

void TestLocationService::toApiLocale() {
    QFETCH(QString, language);
    QFETCH(OptText, country);
    QFETCH(QString, expected);
    QCOMPARE(LocationService::toApiLocale(language, country), expected);
}

// The rows expect an underscored form of five or more characters to be kept after trimming, and a
// bare known language to be expanded as in toApiLocale. They expect en_US for none, blanks,
// hyphens or a short underscored form such as e_US.
void TestLocationService::normalizeApiLocale_data() {
    QTest::addColumn<OptText>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pt_BR stays") << OptText("pt_BR") << "pt_BR";
    QTest::newRow("trimmed and kept") << OptText("  de_CH ") << "de_CH";
    QTest::newRow("it") << OptText("it") << "it_IT";
    QTest::newRow("hyphenated") << OptText("it-IT") << "en_US";
    QTest::newRow("blanks") << OptText("   ") << "en_US";
    QTest::newRow("none") << OptText() << "en_US";
    QTest::newRow("one letter") << OptText("i") << "en_US";
    QTest::newRow("underscore but short") << OptText("e_US") << "en_US";
    QTest::newRow("underscore, five long") << OptText("en_GB") << "en_GB";
    QTest::newRow("kept unchecked when long") << OptText("xx_YYY") << "xx_YYY";
}

void TestLocationService::normalizeApiLocale() {
    QFETCH(OptText, text);
    QFETCH(QString, expected);
    QCOMPARE(LocationService::normalizeApiLocale(text), expected);
}

// The rows trace the fallback order. A two-letter settings country wins over everything, and a
// locale's country is its last piece after _ or -. Next come the platform's preferred regions in
// order, where empty entries and 419 are skipped and DD and BU are mapped to DE and MM. After
// those come the current region, then the country of the platform locale name, and finally IT.
void TestLocationService::resolveUserCountry_data() {
    QTest::addColumn<OptText>("settingsCountry");
    QTest::addColumn<OptText>("settingsLocale");
    QTest::addColumn<OptText>("locationCountry");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const OptText none;
    const QStringList noRegions;
    QTest::newRow("settings country trimmed")
        << OptText("de ") << OptText("fr_FR") << OptText("ES") << QStringList{"US"} << "GB"
        << "it_IT"
        << "DE";
    // A three-letter settings country is ignored, and the location country is trimmed to ES.
    QTest::newRow("settings country too long, location used")
        << OptText("DEU") << none << OptText(" es") << noRegions << ""
        << ""
        << "ES";
    QTest::newRow("locale's country")
        << OptText("  ") << OptText("pt_br") << none << noRegions << ""
        << ""
        << "BR";
    QTest::newRow("locale with hyphen") << none << OptText("de-AT") << none << noRegions << ""
                                        << ""
                                        << "AT";
    QTest::newRow("locale's last piece") << none << OptText("zh_Hans_TW") << none << noRegions << ""
                                         << ""
                                         << "TW";
    QTest::newRow("locale without a country")
        << none << OptText("fi") << none << QStringList{"SE"} << ""
        << ""
        << "SE";
    QTest::newRow("retired region replaced") << none << none << none << QStringList{"DD"} << ""
                                             << ""
                                             << "DE";
    // Trace: the empty entry and 419 are passed over, and BU is mapped to MM.
    QTest::newRow("each retired region")
        << none << none << none << QStringList{"", "419", "BU"} << ""
        << ""
        << "MM";
    QTest::newRow("preferred region lower-case")
        << none << none << none << QStringList{" ch "} << ""
        << ""
        << "CH";
    QTest::newRow("current region") << none << none << none << QStringList{"419"} << "nz"
                                    << ""
                                    << "NZ";
    QTest::newRow("platform locale name") << none << none << none << noRegions << ""
                                          << "en_IE"
                                          << "IE";
    // The C locale name has no country part, so the default IT is reached.
    QTest::newRow("platform locale name without a country")
        << none << none << none << noRegions << ""
        << "C"
        << "IT";
    QTest::newRow("nothing at all") << none << none << none << noRegions << ""
                                    << ""
                                    << "IT";
}

void TestLocationService::resolveUserCountry() {
    QFETCH(OptText, settingsCountry);
    QFETCH(OptText, settingsLocale);
    QFETCH(OptText, locationCountry);
    QFETCH(QStringList, preferred);
    QFETCH(QString, current);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TestEnv env;
    FakePlatformLocales::use(preferred, current, name);
    // The settings record is built from the row's country and locale, with its third field left
    // empty; the location country is passed on its own.
    QCOMPARE(::resolveUserCountry({settingsCountry, settingsLocale, std::nullopt}, locationCountry),
             expected);
}

void TestLocationService::readCached_data() {
    QTest::addColumn<bool>("latitude");
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<bool>("fetchedAt");
    QTest::addColumn<bool>("found");
    // A snapshot is expected only when latitude, longitude and fetch time are all stored.
    QTest::newRow("all three") << true << true << true << true;
    QTest::newRow("no latitude") << false << true << true << false;
    QTest::newRow("no longitude") << true << false << true << false;
    QTest::newRow("no time") << true << true << false << false;
    QTest::newRow("nothing") << false << false << false << false;
}

void TestLocationService::readCached() {
    QFETCH(bool, latitude);
    QFETCH(bool, longitude);
    QFETCH(bool, fetchedAt);
    QFETCH(bool, found);
    TestEnv env;
    if (latitude) {
        env.settings().setDouble("location_latitude", 45.4642);
    }
    if (longitude) {
        env.settings().setDouble("location_longitude", 9.19);
    }
    if (fetchedAt) {
        env.settings().setInt("location_fetched_at_ms", 1765000000000);
    }
    // Locale and country are stored in every row, so a missing snapshot can come only from a
    // missing position or time key.
    env.settings().setString("location_locale", "it");
    env.settings().setString("location_country", " it ");
    const std::optional<LocationSnapshot> snapshot = awaitTask(LocationService::readCached());
    QCOMPARE(snapshot.has_value(), found);
    if (found) {
        // The locale normalised, the country as stored.
        QCOMPARE(*snapshot, (LocationSnapshot{45.4642, 9.19, "it_IT", QString(" it ")}));
    }
}

// A cached position of the wrong type fails the read; the warm-up that reads it logs that.
void TestLocationService::damagedCachedPositionFails() {
    TestEnv env;
    // The latitude is stored as text rather than a number, so reading it throws SettingsTypeError
    // through awaitTask.
    env.settings().setString("location_latitude", "45.4");
    env.settings().setDouble("location_longitude", 9.19);
    env.settings().setInt("location_fetched_at_ms", 1);
    QVERIFY_THROWS_EXCEPTION(SettingsTypeError, awaitTask(LocationService::readCached()));
    // A whole number is a real number too; no locale stored reads as en_US.
    env.settings().setInt("location_latitude", 45);
    // With no country stored, the snapshot's country is nullopt rather than an empty string.
    QCOMPARE(awaitTask(LocationService::readCached()),
             (LocationSnapshot{45.0, 9.19, "en_US", std::nullopt}));
}

void TestLocationService::systemFormReadsTheCurrentRegion_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("region");
    // The region code comes back as it is, 419 included, with no replacement; the C locale has no
    // region and reads as empty.
    QTest::newRow("de_AT") << QLocale(QLocale::German, QLocale::Austria) << "AT";
    QTest::newRow("es_419") << QLocale(QLocale::Spanish, QLocale::LatinAmerica) << "419";
    QTest::newRow("C") << QLocale::c() << "";
}

void TestLocationService::systemFormReadsTheCurrentRegion() {
    QFETCH(QLocale, locale);
    QFETCH(QString, region);
    // The default locale is saved and restored before the comparison, so a failing row does not
    // leave later tests running under the changed default.
    const QLocale before;
    QLocale::setDefault(locale);
    const QString read = PlatformLocales().currentRegion();
    QLocale::setDefault(before);
    QCOMPARE(read, region);
}

QTEST_GUILESS_MAIN(TestLocationService)
#include "tst_location_service.moc"
