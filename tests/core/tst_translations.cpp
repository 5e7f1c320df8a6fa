/*
 * Tests the app's translation table and its lookups. The fixed lists below set the rules. kKeys is
 * the full key set, and kEnglishItalianOnly trims it for the seven other languages. kPlaceholders
 * gives the markers English uses, while kSameAsEnglish and kKeptAsWritten allow text that stays as
 * English writes it. Per-language rows come from TranslationTable::languages, so a language added
 * to the table gets its own rows but must also be in the expected list of nine. Lookup is checked
 * through both S and SDelegate's load; the delegate's support and resolution, and
 * TranslationScope's install and clear, are checked separately.
 */
#include "core/localization/language_strings.h"
#include "core/localization/s.h"
#include "core/localization/s_delegate.h"
#include "core/localization/translation_scope.h"
#include "core/localization/translation_table.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {

// Every key the screens look up.
const QStringList kKeys = {
    "signin",
    "signup",
    "welcomeDontHaveAccount",
    "welcomeTaglineBusiness",
    "authLogin",
    "authUsername",
    "authPassword",
    "authEmail",
    "authEnterUsernamePassword",
    "authKeyringAsking",
    "authForgotPassword",
    "authForgotPasswordMessage",
    "authForgotPasswordSend",
    "authForgotPasswordSent",
    "setCancel",
    "authSignUpTitle",
    "authCreateAccount",
    "authFillAllFields",
    "droviPickSite",
    "droviLaunchAtLogin",
    "droviLaunchAtLoginOn",
    "droviLaunchAtLoginOff",
    "settingsLogout",
    "authLogoutConfirm",
    "droviNoSites",
    "droviNoSitesBody",
    "droviLoadSitesFailed",
    "droviRetry",
    "droviRefresh",
    "droviNoDomainYet",
    "droviMountAsDisk",
    "droviMountedLabel",
    "droviMountFailed",
    "droviMountNeedsRclone",
    "droviMountNeedsFuse",
    "droviCopyAgentPrompt",
    "droviAgentPromptCopied",
    "droviOpenFolder",
    "droviExploreInApp",
    "droviCopyLocalPath",
    "droviLocalPathCopied",
    "droviUnmountAction",
    "droviGenerateTokenTitle",
    "droviGenerateTokenBody",
    "droviGenerate",
    "droviCancel",
    "droviTabDrive",
    "droviTabConnect",
    "droviTabSettings",
    "droviSwitchSite",
    "droviHomeBreadcrumb",
    "droviItemsCount",
    "droviItemsCountOne",
    "droviFolderLabel",
    "droviOpen",
    "droviDelete",
    "droviNoFiles",
    "droviEmptyFolderHint",
    "droviReadDriveFailed",
    "droviVisitSite",
    "droviCouldNotOpen",
    "droviInsecureDrive",
    "droviUploadFile",
    "droviUploadError",
    "droviNewFolder",
    "droviFolderNameHint",
    "droviCreate",
    "droviDeleteItem",
    "droviDeleteConfirm",
    "droviSaveChanges",
    "droviHandToAgent",
    "droviFileChangedOnDrive",
    "droviMountChangePending",
    "droviOverwrite",
    "droviStoragePlan",
    "droviDisconnectDrive",
    "droviConnectTitle",
    "droviConnectSubtitle",
    "droviSiteAddress",
    "droviFreeSubdomain",
    "droviCustomDomainNote",
    "droviMoveSiteTitle",
    "droviMoveSiteBody",
    "droviMove",
    "droviSiteMoved",
    "droviDriveCredentials",
    "droviWebdavEndpoint",
    "droviRemoteFolder",
    "droviUsername",
    "droviSecretToken",
    "droviTokenWarning",
    "droviGenerateNewToken",
    "droviTokenGenerated",
    "droviCopied",
    "droviAgentInstructions",
    "droviAgentInstructionsBody",
    "droviCopyInstructions",
    "droviRulesTitle",
    "droviRuleStaticTitle",
    "droviRuleStaticBody",
    "droviRuleI18nTitle",
    "droviRuleI18nBody",
    "droviRuleDocsTitle",
    "droviRuleDocsBody",
    "droviRuleKeysTitle",
    "droviRuleKeysBody",
};

// The keys only English and Italian have.
const QStringList kEnglishItalianOnly = {
    "authForgotPassword",     "authForgotPasswordMessage", "authForgotPasswordSend",
    "authForgotPasswordSent", "droviLaunchAtLogin",        "droviLaunchAtLoginOn",
    "droviLaunchAtLoginOff",
};

// The English placeholders; every other key has none.
const QHash<QString, QStringList> kPlaceholders = {
    {"droviItemsCount", {"%1"}},
    {"droviReadDriveFailed", {"{error}"}},
    {"droviCouldNotOpen", {"{url}"}},
    {"droviInsecureDrive", {"{url}"}},
    {"droviUploadError", {"{error}"}},
    {"droviDeleteConfirm", {"{name}"}},
    {"droviMountChangePending", {"{name}"}},
    {"droviConnectSubtitle", {"{site}"}},
    {"droviMoveSiteTitle", {"{ext}"}},
    {"droviMoveSiteBody", {"{current}", "{name}"}},
    {"droviSiteMoved", {"{name}"}},
    {"droviCopied", {"{what}"}},
};

// Translations that are rightly the English word; each must still equal English.
const QSet<std::pair<QString, QString>> kSameAsEnglish = {
    {"it", "authPassword"}, // Italian uses the English word "password"
};

// Names and literal parts that every language keeps as English writes them.
const QStringList kKeptAsWritten = {
    "Quelta Drovi", "Quelta SDK",  "/quelta",
    "quelta.*",     "WebDAV",      "WinFsp",
    "%_NAME%",      "langs/*.lng", QStringLiteral(QUELTA_SITE_CREATION_ADDRESS),
};

// Anything a screen would substitute: "%" and digits, or a word in braces. "%_NAME%" is text.
QStringList placeholdersOf(const QString& text) {
    // Matches % followed by digits, or braces with no brace inside; for {{a}} only the inner {a}
    // matches. For example, "Move {name} to %1 of {ext}" gives %1, {ext}, {name} after sorting.
    static const QRegularExpression marker(QStringLiteral(R"(%\d+|\{[^{}]*\})"));
    QStringList found;
    for (const auto& match : marker.globalMatch(text)) {
        found.append(match.captured());
    }
    // Sorting makes comparisons ignore the order markers appear in. A marker used twice is listed
    // twice, so repeat counts must still match.
    found.sort();
    return found;
}

// The list is taken by value, so the caller's list stays in its own order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Assumes the table holds "en"; the returned pointer is dereferenced without a check.
const TranslationTable::Texts& english() {
    return *TranslationTable::language("en");
}

// Adds one row per table language, named by its code, in the table's order. withEnglish false
// drops "en" for tests that compare each language against English.
void addLanguageRows(bool withEnglish) {
    QTest::addColumn<QString>("language");
    for (const QString& code : TranslationTable::languages()) {
        if (withEnglish || code != "en") {
            QTest::newRow(qPrintable(code)) << code;
        }
    }
}

} // namespace

// The whole translation table against its rules, and the lookup over it.
class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    void englishTexts();
    void tableHoldsTheNineLanguages();
    void languageHasItsKeys_data();
    void languageHasItsKeys();
    void eachTextFollowsTheRules_data();
    void eachTextFollowsTheRules();
    void lookup_data();
    void lookup();
    void delegateSupport_data();
    void delegateSupport();
    void delegateLoadsAtOnceAndNeverReloads();
    void scopeGivesEnglishUntilInstalled();
    void resolve_data();
    void resolve();
};

// English: a text for every key, with the placeholders the screens fill in.
void TestTranslations::englishTexts() {
    // Keys with no entry in kPlaceholders get an empty list, so an English text holding any stray
    // % digit or braced word fails. For example, droviMoveSiteBody must hold exactly {current} and
    // {name}.
    for (const QString& key : kKeys) {
        QVERIFY2(!english().value(key).trimmed().isEmpty(), qPrintable(key));
        QCOMPARE(placeholdersOf(english().value(key)), sorted(kPlaceholders.value(key)));
    }
}

// The order of languages() is checked, with English first, while all() is compared only as a set
// of keys.
void TestTranslations::tableHoldsTheNineLanguages() {
    const QStringList expected = {"en", "it", "de", "fr", "es", "pt", "zh", "ja", "fi"};
    QCOMPARE(TranslationTable::languages(), expected);
    QCOMPARE(sorted(TranslationTable::all().keys()), sorted(expected));
}

void TestTranslations::languageHasItsKeys_data() {
    addLanguageRows(true);
}

// Each key once in the language's entries, and exactly the keys the language should have.
void TestTranslations::languageHasItsKeys() {
    // English and Italian expect all of kKeys. The other seven drop the four password-recovery
    // keys and the three launch-at-login keys.
    QFETCH(QString, language);
    const auto sources = LanguageStrings::sources();
    const auto source = std::find_if(sources.begin(), sources.end(),
                                     [&](const auto& s) { return language == s.code; });
    QVERIFY(source != sources.end());
    // Sorting keeps duplicates, so a key listed twice in the source entries makes this list differ
    // from expected.
    QStringList keys;
    for (const TranslationEntry& entry : source->entries()) {
        keys.append(QString::fromLatin1(entry.key));
    }
    QStringList expected = kKeys;
    if (language != "en" && language != "it") {
        for (const QString& key : kEnglishItalianOnly) {
            expected.removeAll(key);
        }
    }
    QCOMPARE(sorted(keys), sorted(expected));
    // The table built for the language must hold the same keys. A table that drops or adds a key
    // fails here even when the source entries are right.
    const auto* texts = TranslationTable::language(language);
    QVERIFY(texts);
    QCOMPARE(sorted(texts->keys()), sorted(expected));
}

void TestTranslations::eachTextFollowsTheRules_data() {
    // English is left out, because every rule below compares a language with English.
    addLanguageRows(false);
}

// Every text: translated (not a copy of English, but for the listed words), with exactly the
// English placeholders, and keeping the names English writes as they are.
void TestTranslations::eachTextFollowsTheRules() {
    QFETCH(QString, language);
    const auto* texts = TranslationTable::language(language);
    QVERIFY(texts);
    for (auto it = texts->constBegin(); it != texts->constEnd(); ++it) {
        const QString where = language + "/" + it.key();
        const QString& text = it.value();
        // value gives an empty string for a key English lacks.
        const QString source = english().value(it.key());

        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(where));
        // The check runs both ways. A text equal to English fails unless its pair is listed, and a
        // listed pair fails if its text differs. For example, it/authPassword must equal English,
        // while de/authPassword must not.
        QVERIFY2((text == source) == kSameAsEnglish.contains({language, it.key()}),
                 qPrintable(where + ": same as English"));

        const QStringList mine = placeholdersOf(text);
        const QStringList theirs = placeholdersOf(source);
        // This compares with the markers actually in the English text, so a marker dropped, added
        // or repeated fails, and the message lists both sides.
        QVERIFY2(mine == theirs, qPrintable(where + ": placeholders " + mine.join(',') +
                                            " against " + theirs.join(',')));

        // Counts are compared, not mere presence. A name English writes twice must appear twice,
        // and one English lacks must not appear at all. The address from
        // QUELTA_SITE_CREATION_ADDRESS is counted the same way.
        for (const QString& name : kKeptAsWritten) {
            QVERIFY2(text.count(name) == source.count(name), qPrintable(where + ": " + name));
        }
    }
}

void TestTranslations::lookup_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Region is ignored, so en_AU, pt_BR and zh_TW read their language's single text. A locale
    // whose language is not in the table, including the C locale, reads English. A key missing
    // from one language also falls back to English, while a key missing everywhere, or given in
    // the wrong case, reads the empty text.
    QTest::newRow("english") << QLocale(QLocale::English) << "droviMountFailed"
                             << "Could not mount the disk";
    QTest::newRow("english, country ignored")
        << QLocale(QLocale::English, QLocale::Australia) << "droviItemsCount"
        << "%1 items";
    QTest::newRow("unsupported language falls back to english")
        << QLocale(QLocale::Korean) << "droviRetry"
        << "Retry";
    QTest::newRow("C locale falls back to english") << QLocale::c() << "droviOpen"
                                                    << "Open";
    QTest::newRow("unknown key gives the empty text")
        << QLocale(QLocale::English) << "droviNoSuchKey"
        << "";
    QTest::newRow("unknown key in an unsupported language")
        << QLocale(QLocale::Korean) << "noSuchKey"
        << "";
    QTest::newRow("empty key") << QLocale(QLocale::English) << ""
                               << "";
    QTest::newRow("keys are case-sensitive") << QLocale(QLocale::English) << "DroviRetry"
                                             << "";
    // Finnish has no launch keys, so the English text comes back, as German does for the recovery
    // texts below.
    QTest::newRow("finnish lacks the launch texts")
        << QLocale(QLocale::Finnish) << "droviLaunchAtLogin"
        << "Launch at login";
    QTest::newRow("finnish") << QLocale(QLocale::Finnish) << "droviPickSite"
                             << "Valitse sivusto, jonka Cloud Drive avataan";
    QTest::newRow("italian has the recovery texts")
        << QLocale(QLocale::Italian) << "authForgotPassword"
        << "Password dimenticata?";
    QTest::newRow("german lacks the recovery texts")
        << QLocale(QLocale::German) << "authForgotPassword"
        << "Forgot password?";
    QTest::newRow("portuguese of brazil")
        << QLocale(QLocale::Portuguese, QLocale::Brazil) << "droviDelete"
        << "Excluir";
    QTest::newRow("chinese of taiwan") << QLocale("zh_TW") << "droviRetry"
                                       << "重试";
    QTest::newRow("japanese count") << QLocale(QLocale::Japanese) << "droviItemsCount"
                                    << "%1 件";
    // The French question mark follows a no-break space, U+00A0, and the comparison demands
    // exactly that character.
    QTest::newRow("french no-break space") << QLocale(QLocale::French) << "authLogoutConfirm"
                                           << "Voulez-vous vraiment vous déconnecter\u00a0?";
    QTest::newRow("unknown key in italian") << QLocale(QLocale::Italian) << "nope"
                                            << "";
    // A text with a blank line between paragraphs comes back with both newlines intact.
    QTest::newRow("two paragraphs")
        << QLocale(QLocale::English) << "droviMoveSiteBody"
        << "The site becomes {name}.\n\nFiles are copied to the new address and the drive "
           "credentials are reissued, so any agent or WebDAV client connected to {current} will "
           "have to be reconfigured.";
}

void TestTranslations::lookup() {
    QFETCH(QLocale, locale);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // S and SDelegate().load must agree row by row, so both lookup paths share the same fallbacks.
    const QString text = S(locale).get(key);
    QCOMPARE(text, expected);
    QCOMPARE(SDelegate().load(locale).get(key), expected);
}

void TestTranslations::delegateSupport_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supported");
    // Support goes by language alone. Any region or script, as in pt-BR or zh-Hant-TW, is
    // supported when its language is. "fil" is not taken for Finnish even though it starts with
    // "fi", and the C locale is unsupported.
    for (const char* code : {"en", "it", "de", "fr", "es", "pt", "zh", "ja", "fi"}) {
        QTest::newRow(code) << code << true;
    }
    QTest::newRow("pt-BR") << "pt-BR" << true;
    QTest::newRow("de_AT") << "de_AT" << true;
    QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << true;
    QTest::newRow("en-US") << "en-US" << true;
    QTest::newRow("ko") << "ko" << false;
    QTest::newRow("ko-KR") << "ko-KR" << false;
    QTest::newRow("filipino is not finnish") << "fil" << false;
    QTest::newRow("nb") << "nb" << false;
    QTest::newRow("C") << "C" << false;
}

void TestTranslations::delegateSupport() {
    QFETCH(QString, name);
    QFETCH(bool, supported);
    QCOMPARE(SDelegate().isSupported(QLocale(name)), supported);
}

// load keeps the locale it was asked for, region included. shouldReload is false both for a fresh
// delegate and for the same one, so a delegate is never reloaded.
void TestTranslations::delegateLoadsAtOnceAndNeverReloads() {
    const SDelegate delegate;
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QCOMPARE(delegate.load(brazil).locale(), brazil);
    QVERIFY(!delegate.shouldReload(SDelegate()));
    QVERIFY(!delegate.shouldReload(delegate));
}

void TestTranslations::scopeGivesEnglishUntilInstalled() {
    auto& scope = TranslationScope::instance();
    // The shared scope is cleared first, so the test starts with no delegate installed whatever
    // ran before it.
    scope.clear();
    QSignalSpy changed(&scope, &TranslationScope::changed);
    QObject screen;

    // screen is a plain QObject with no parent. Both it and nullptr read English while nothing is
    // installed.
    QCOMPARE(S::of(&screen).locale().language(), QLocale::English);
    QCOMPARE(S::of(nullptr).get("droviRetry"), QString("Retry"));

    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    scope.install(SDelegate().load(brazil));
    // install emits changed once, and clear below adds a second emission, giving counts of 1 and
    // then 2.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(S::of(&screen).locale(), brazil);
    QCOMPARE(S::current().locale(), brazil);

    // Clearing again leaves the singleton empty, as the test found it.
    scope.clear();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(S::of(&screen).locale().language(), QLocale::English);
}

void TestTranslations::resolve_data() {
    QTest::addColumn<QString>("stored"); // empty: none stored
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");

    // A stored locale decides whenever one is given, supported or not, so an unsupported stored ko
    // gives English without trying the system list. Without one, the first supported entry of
    // preferred wins: ko-KR, fi-FI, de gives fi. An empty list gives English.
    QTest::newRow("stored portuguese of brazil") << "pt_BR" << QStringList{"de-DE"} << "pt";
    QTest::newRow("stored language wins over the system") << "ja" << QStringList{"fr"} << "ja";
    QTest::newRow("stored unsupported gives english") << "ko" << QStringList{"fr"} << "en";
    QTest::newRow("system korean only gives english") << "" << QStringList{"ko-KR", "ko"} << "en";
    QTest::newRow("first supported system language")
        << "" << QStringList{"ko-KR", "fi-FI", "de"} << "fi";
    QTest::newRow("system chinese of taiwan") << "" << QStringList{"zh-Hant-TW"} << "zh";
    QTest::newRow("no system languages") << "" << QStringList{} << "en";
}

void TestTranslations::resolve() {
    QFETCH(QString, stored);
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);
    // An empty column becomes nullopt, meaning nothing stored, rather than a locale built from an
    // empty name.
    const std::optional<QLocale> storedLocale =
        stored.isEmpty() ? std::nullopt : std::optional<QLocale>(QLocale(stored));
    const QLocale resolved = SDelegate::resolve(storedLocale, preferred);
    // Only the language code is compared, so a stored pt_BR reads "pt".
    QCOMPARE(QLocale::languageToCode(resolved.language()), expected);
}

// Runs with a QCoreApplication only, since these tests show no widgets.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
