/*
 * Pins down the agent instructions that AgentPrompt::build() assembles from per-language tables.
 * The English template must equal englishLines() exactly. Every other language must keep the same
 * line count, blank lines, headings with their numbers, list markers, placeholders, dashes, arrows
 * and the fragments in codeByLine. build() is then checked for language fallback, token display,
 * the local form that swaps section 1 for LOCAL_SECTION, the derived path and site, and the order
 * in which placeholders are filled. Lines are indexed from 0 through linesOf(), while codeByLine
 * and the row names count from 1.
 */
#include "build_config.h"
#include "drive/agent_prompt.h"

#include <QRegularExpression>
#include <QTest>

// The instructions text: the English wording line for line, the same structure, placeholders,
// paths and code in every language, and the cut and replacement order of build().
class TestAgentPrompt : public QObject {
    Q_OBJECT

private slots:
    void englishTemplate_data();
    void englishTemplate();
    void englishSideTexts();
    void everyTableHasTheNineLanguages();
    void structure_data();
    void structure();
    void languageChoice_data();
    void languageChoice();
    void tokenShownOrMissing_data();
    void tokenShownOrMissing();
    void localFormReplacesSectionOne();
    void localFormInEveryLanguage_data();
    void localFormInEveryLanguage();
    void emptyPathAndSiteAreDerived();
    void replacementOrder_data();
    void replacementOrder();
    void cutIgnoresFilledValues();
};

namespace {
// English comes first, so structure_data() skips it with mid(1) and gets the eight translations.
const QStringList languages{"en", "it", "de", "fr", "es", "pt", "zh", "ja", "fi"};
// The endpoint that section 1 shows; englishSideTexts() requires it to end with '/'.
const QString endpoint = QString::fromUtf8(BuildConfig::defaultWebdavEndpoint);

// The English template as the product must show it; "\u2014" is the em dash, "\u2192" the arrow.
QStringList englishLines() {
    return {
        QString::fromUtf8("# Quelta AI agent \u2014 touchpoint {title}"),
        "You maintain the website of the touchpoint '{title}'.",
        "",
        "## 1. Connect (WebDAV)",
        "- Endpoint: " + endpoint,
        "- Folder: {path}",
        "- Username: {username}",
        "- Token: {token}",
        "",
        "{tokenNote}",
        "",
        "## 2. Read the docs first (required)",
        QString::fromUtf8("Before changing anything, read the platform docs \u2014 served at "
                          "https://{site}/quelta/ and mounted read-only in the drive under "
                          "/quelta/:"),
        QString::fromUtf8("README.md, GUIDELINES.md, ROUTING.md (URL\u2192template, routing.json), "
                          "API.md, TAGCODES.md."),
        "Admin panel: https://{site}/admin/",
        "",
        "## 3. Before writing code",
        "Ask the user, do not guess from the domain: the site's languages and which is the "
        "default, and the page slugs in each language. Changing them later means renaming files "
        "and rewriting every link.",
        "",
        "## 4. Rules that break the site if ignored",
        "- Every langs/xx_XX.lng file must start with `<?php` on line 1, or the framework prints "
        "its source instead of the page.",
        "- No hardcoded text: define strings as %_NAME% in langs/*.lng via "
        "DEFINE(\"_NAME\", \"value\");.",
        "- Every file under page/ must start with the metadata block ($_PAGE_TITLE, $_META, "
        "$_CSS, $_JS).",
        "- Switch language with ?locale=xx_XX (e.g. <a href=\"?locale=en_GB\">EN</a>). There is "
        "no Accept-Language and no fallback: a page must exist in every language folder or it "
        "404s.",
        "- Version assets with ?v= and bump the value on every change.",
        "",
        QString::fromUtf8("## 5. Store data \u2014 no keys needed"),
        "The Quelta SDK authenticates from the domain. Never put keys, tokens or passwords in any "
        "file. Include the SDK from /quelta/quelta-sdk.js and use Quelta.site.*, Quelta.cart.*, "
        "Quelta.checkout.* as described in API.md.",
        "",
        "## 6. Server-side code",
        QString::fromUtf8(
            "The normal way to add behaviour is the SDK \u2014 no server code needed. You may add "
            "PHP (.php files), but it must be plain and readable: obfuscated code (eval, packed "
            "base64, encoded payloads) is quarantined automatically and repeated attempts cost "
            "your access. Compiled binaries and non-PHP scripts (.sh, .py, ...) are not allowed."),
        "",
    };
}

// Split on newlines it gives five parts, the last two empty, because it ends in a blank line. In
// the prompt these become heading, path, sentence and a blank line before "## 2.".
const QString englishLocal = "## 1. Local Site Folder\n- Local Path: {localPath}\nAll site files "
                             "are mounted locally on your filesystem at this path. No WebDAV "
                             "credentials or tokens are needed.\n\n";
const QString englishMissing = QString::fromUtf8("MISSING \u2014 see below");
const QString englishTokenNote = "IMPORTANT: this token is the password to the drive. Never paste "
                                 "it into the site files and never share it.";
const QString englishHashOnly = QString::fromUtf8(
    "IMPORTANT: the token is not included because it was generated earlier and the server only "
    "keeps an encrypted hash of it \u2014 nobody can read it back, not even the administrator. Do "
    "NOT try to guess it and do not use placeholder values: they fail with 401. Generate a new "
    "one from the app (Connect > Generate new token) and paste it here. Note that regenerating "
    "invalidates the previous token immediately, so every already connected client has to be "
    "reconfigured.");

// Paths, file names and code that each line (1-based) carries unchanged in every language.
const QMap<int, QStringList> codeByLine{
    {1, {"{title}"}},
    {2, {"'{title}'"}},
    {4, {"WebDAV"}},
    {13, {"https://{site}/quelta/", " /quelta/"}},
    {14,
     {QString::fromUtf8("README.md, GUIDELINES.md, ROUTING.md (URL\u2192template, "
                        "routing.json), API.md, TAGCODES.md.")}},
    {15, {"https://{site}/admin/"}},
    {21, {"langs/xx_XX.lng", "`<?php`", "1"}},
    {22, {"%_NAME%", "langs/*.lng", "DEFINE(\"_NAME\", \"value\");"}},
    {23, {"page/", "($_PAGE_TITLE, $_META, $_CSS, $_JS)"}},
    {24, {"?locale=xx_XX", "<a href=\"?locale=en_GB\">EN</a>", "Accept-Language", "404"}},
    {25, {"?v="}},
    {28,
     {"SDK", "/quelta/quelta-sdk.js", "Quelta.site.*", "Quelta.cart.*", "Quelta.checkout.*",
      "API.md"}},
    {31, {"SDK", "PHP", ".php", "eval", "base64", "(.sh, .py, ...)"}},
};

// Returns every {name} made only of letters, in order and with repeats, so two lines compare equal
// only with the same placeholders in the same order and number. Text such as {a_b} or {1} is not
// matched.
QStringList placeholders(const QString& line) {
    static const QRegularExpression placeholder(QStringLiteral(R"(\{[A-Za-z]+\})"));
    QStringList found;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(line)) {
        found << m.captured();
    }
    return found;
}

// Keeps empty parts, so blank lines hold their places and a trailing newline yields a final empty
// line.
QStringList linesOf(const QString& text) {
    return text.split(QLatin1Char('\n'));
}

// Builds the WebDAV form for site shop.example with path, title and user name set; the token
// defaults to none. build() takes site, language, path, title, user name, then the options.
QString webdav(const QString& lang, std::optional<QString> token = std::nullopt) {
    return AgentPrompt::build("shop.example", lang, "sites/shop.example/", "My Shop",
                              "shop.example", {.token = token});
}
} // namespace

void TestAgentPrompt::englishTemplate_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");
    const QStringList lines = englishLines();
    // Row names and the line column count from 1, like codeByLine.
    for (int i = 0; i < lines.size(); ++i) {
        QTest::addRow("line %d", i + 1) << i + 1 << lines[i];
    }
}

void TestAgentPrompt::englishTemplate() {
    QFETCH(int, line);
    QFETCH(QString, expected);
    const QStringList lines = linesOf(AgentPrompt::TEMPLATE.value("en"));
    // Each row checks the count too, so a missing or extra line fails before the contents are
    // compared.
    QCOMPARE(lines.size(), 32);
    QCOMPARE(lines[line - 1], expected);
}

void TestAgentPrompt::englishSideTexts() {
    // Besides the template, each side text must equal its English wording in full.
    QCOMPARE(AgentPrompt::TEMPLATE.value("en"), englishLines().join('\n'));
    QVERIFY(AgentPrompt::TEMPLATE.value("en").endsWith("allowed.\n"));
    QCOMPARE(AgentPrompt::LOCAL_SECTION.value("en"), englishLocal);
    QCOMPARE(AgentPrompt::MISSING.value("en"), englishMissing);
    QCOMPARE(AgentPrompt::TOKEN_NOTE.value("en"), englishTokenNote);
    QCOMPARE(AgentPrompt::HASH_ONLY_NOTE.value("en"), englishHashOnly);
    QVERIFY(endpoint.endsWith('/'));
}

void TestAgentPrompt::everyTableHasTheNineLanguages() {
    QStringList sorted = languages;
    sorted.sort();
    for (const AgentPrompt::Table* table :
         {&AgentPrompt::TEMPLATE, &AgentPrompt::LOCAL_SECTION, &AgentPrompt::MISSING,
          &AgentPrompt::TOKEN_NOTE, &AgentPrompt::HASH_ONLY_NOTE}) {
        // Compared with the sorted codes, so each table must return exactly these nine keys in
        // that order, with none extra.
        QCOMPARE(table->keys(), sorted);
        for (const QString& lang : languages) {
            // A text made only of whitespace counts as missing.
            QVERIFY2(!table->value(lang).trimmed().isEmpty(), qPrintable(lang));
        }
    }
}

void TestAgentPrompt::structure_data() {
    QTest::addColumn<QString>("lang");
    for (const QString& lang : languages.mid(1)) {
        QTest::newRow(qPrintable(lang)) << lang;
    }
}

void TestAgentPrompt::structure() {
    QFETCH(QString, lang);
    const QStringList en = linesOf(AgentPrompt::TEMPLATE.value("en"));
    const QStringList lines = linesOf(AgentPrompt::TEMPLATE.value(lang));
    QCOMPARE(lines.size(), en.size());
    QVERIFY2(AgentPrompt::TEMPLATE.value(lang) != AgentPrompt::TEMPLATE.value("en"),
             "not translated");

    for (int i = 0; i < en.size(); ++i) {
        const QString where = QStringLiteral("%1 line %2: %3").arg(lang).arg(i + 1).arg(lines[i]);
        // Blank lines must stay in the same places, as must list and heading markers, em dashes
        // (U+2014) and arrows (U+2192).
        QCOMPARE(lines[i].isEmpty(), en[i].isEmpty());
        QVERIFY2(placeholders(lines[i]) == placeholders(en[i]), qPrintable(where));
        QVERIFY2(lines[i].count(QChar(0x2014)) == en[i].count(QChar(0x2014)), qPrintable(where));
        QVERIFY2(lines[i].count(QChar(0x2192)) == en[i].count(QChar(0x2192)), qPrintable(where));
        QVERIFY2(lines[i].startsWith("- ") == en[i].startsWith("- "), qPrintable(where));
        QVERIFY2(lines[i].startsWith("#") == en[i].startsWith("#"), qPrintable(where));
        if (en[i].startsWith("## ")) {
            // For a "## " line, left(6) is "## 1. " and the like, so each translated heading keeps
            // its section number.
            QVERIFY2(lines[i].startsWith(en[i].left(6)), qPrintable(where));
        }
        // A line with no entry in codeByLine yields an empty list and checks nothing.
        for (const QString& code : codeByLine.value(i + 1)) {
            QVERIFY2(lines[i].contains(code), qPrintable(where + " lacks " + code));
        }
    }
    QVERIFY(lines[0].startsWith("# "));
    QVERIFY(lines[4].startsWith("- ") && lines[4].endsWith(": " + endpoint));
    QVERIFY(lines[5].endsWith(": {path}"));
    QVERIFY(lines[6].endsWith(": {username}"));
    QVERIFY(lines[7].endsWith(": {token}"));
    QCOMPARE(lines[9], QString("{tokenNote}"));
    QCOMPARE(lines.last(), QString());

    const QString local = AgentPrompt::LOCAL_SECTION.value(lang);
    const QStringList localLines = linesOf(local);
    // Five parts: heading, path line, sentence and two empty parts from the closing "\n\n".
    QCOMPARE(localLines.size(), 5);
    QVERIFY(local.endsWith("\n\n"));
    QVERIFY(localLines[0].startsWith("## 1. "));
    QVERIFY(localLines[1].startsWith("- ") && localLines[1].endsWith(": {localPath}"));
    QVERIFY(!localLines[2].isEmpty());
    QCOMPARE(placeholders(local), QStringList{"{localPath}"});
    QVERIFY(local != englishLocal);

    // A side text is put whole into a single line, so it must hold no newline and no brace that a
    // later replacement could act on, and it must be translated.
    for (const AgentPrompt::Table* side :
         {&AgentPrompt::MISSING, &AgentPrompt::TOKEN_NOTE, &AgentPrompt::HASH_ONLY_NOTE}) {
        const QString text = side->value(lang);
        QVERIFY(!text.contains('\n'));
        QVERIFY(!text.contains('{'));
        QVERIFY(text != side->value("en"));
    }
    // The 401 status and the em dash must survive translation.
    QVERIFY(AgentPrompt::HASH_ONLY_NOTE.value(lang).contains("401"));
    QVERIFY(AgentPrompt::MISSING.value(lang).contains(QChar(0x2014)));
}

void TestAgentPrompt::languageChoice_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("table");
    // Only exact lower-case codes in the tables are chosen; any other string, including an empty
    // one and "IT", falls back to English.
    QTest::newRow("en") << "en"
                        << "en";
    QTest::newRow("it") << "it"
                        << "it";
    QTest::newRow("ja") << "ja"
                        << "ja";
    QTest::newRow("pt") << "pt"
                        << "pt";
    QTest::newRow("fi") << "fi"
                        << "fi";
    QTest::newRow("korean falls back") << "ko"
                                       << "en";
    QTest::newRow("empty falls back") << ""
                                      << "en";
    QTest::newRow("upper case is no code") << "IT"
                                           << "en";
}

void TestAgentPrompt::languageChoice() {
    QFETCH(QString, lang);
    QFETCH(QString, table);
    const QString text = webdav(lang);
    QCOMPARE(linesOf(text)[3], linesOf(AgentPrompt::TEMPLATE.value(table))[3]);
    QCOMPARE(linesOf(text)[7].endsWith(": " + AgentPrompt::MISSING.value(table)), true);
    QCOMPARE(linesOf(text)[9], AgentPrompt::HASH_ONLY_NOTE.value(table));
    QCOMPARE(text, webdav(table));
}

void TestAgentPrompt::tokenShownOrMissing_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<std::optional<QString>>("token");
    QTest::addColumn<bool>("shown");
    for (const QString& lang : languages) {
        QTest::addRow("%s none", qPrintable(lang)) << lang << std::optional<QString>() << false;
        // An empty token counts as none.
        QTest::addRow("%s empty", qPrintable(lang)) << lang << std::optional<QString>("") << false;
        QTest::addRow("%s given", qPrintable(lang))
            << lang << std::optional<QString>("tk-9f2") << true;
    }
}

void TestAgentPrompt::tokenShownOrMissing() {
    QFETCH(QString, lang);
    QFETCH(std::optional<QString>, token);
    QFETCH(bool, shown);
    const QStringList lines = linesOf(webdav(lang, token));
    QCOMPARE(lines.size(), 32);
    // chopped(7) drops "{token}" and leaves the translated label ending in ": ".
    const QString tokenLabel = linesOf(AgentPrompt::TEMPLATE.value(lang))[7].chopped(7);
    QCOMPARE(lines[7], tokenLabel + (shown ? "tk-9f2" : AgentPrompt::MISSING.value(lang)));
    QCOMPARE(lines[9], (shown ? AgentPrompt::TOKEN_NOTE : AgentPrompt::HASH_ONLY_NOTE).value(lang));
    // The token appears once, so neither note repeats it.
    QCOMPARE(lines.join('\n').count("tk-9f2"), shown ? 1 : 0);
}

void TestAgentPrompt::localFormReplacesSectionOne() {
    // Only localPath is set, and the path argument is empty.
    const QString local = AgentPrompt::build("shop.example", "en", "", "My Shop", "shop.example",
                                             {.localPath = "/home/me/Quelta/My Shop"});
    QStringList expected = englishLines();
    expected.replace(0, QString::fromUtf8("# Quelta AI agent \u2014 touchpoint My Shop"));
    expected.replace(1, "You maintain the website of the touchpoint 'My Shop'.");
    expected.erase(expected.begin() + 3, expected.begin() + 11);
    expected.insert(3, "## 1. Local Site Folder");
    expected.insert(4, "- Local Path: /home/me/Quelta/My Shop");
    expected.insert(5, "All site files are mounted locally on your filesystem at this path. No "
                       "WebDAV credentials or tokens are needed.");
    expected.insert(6, "");
    QString text = expected.join('\n');
    // Only {site} is left to fill, with the site argument.
    text.replace("{site}", "shop.example");
    QCOMPARE(local, text);
    for (const char* gone : {"Endpoint", "Username", "Token:", "IMPORTANT"}) {
        QVERIFY2(!local.contains(QLatin1String(gone)), gone);
    }

    // An empty local path counts as none: the WebDAV form.
    QCOMPARE(
        AgentPrompt::build("shop.example", "en", "", "My Shop", "shop.example", {.localPath = ""}),
        AgentPrompt::build("shop.example", "en", "", "My Shop", "shop.example"));
    // The local form ignores a token.
    QCOMPARE(AgentPrompt::build("shop.example", "en", "", "My Shop", "shop.example",
                                {.localPath = "/m", .token = "tk"})
                 .contains("tk"),
             false);
}

void TestAgentPrompt::localFormInEveryLanguage_data() {
    structure_data();
}

void TestAgentPrompt::localFormInEveryLanguage() {
    QFETCH(QString, lang);
    // Backslashes, "$1", "\1" and "&" are what some replacement functions read as back-references
    // or as the whole match. The path must come through verbatim and exactly once.
    const QString path = "S:\\sites\\shop $1 \\1 &";
    const QString local = AgentPrompt::build("shop.example", lang, "", "My Shop", "shop.example",
                                             {.localPath = path, .token = "tk"});
    const QString remote = webdav(lang, "tk");
    QVERIFY(!local.contains('{'));
    QVERIFY(!remote.contains('{'));
    QVERIFY(!local.contains(endpoint));
    QCOMPARE(local.count(path), 1);
    // 32 lines less the 8 of section 1, plus the 4 of the local section.
    QCOMPARE(linesOf(local).size(), 32 - 8 + 4);
    // Sections 2 to 6 and the lines before section 1 are the same in both forms.
    QCOMPARE(local.mid(local.indexOf("## 2.")), remote.mid(remote.indexOf("## 2.")));
    QCOMPARE(local.left(local.indexOf("## 1.")), remote.left(remote.indexOf("## 1.")));
    QString section = AgentPrompt::LOCAL_SECTION.value(lang);
    section.replace("{localPath}", path);
    // The filled local section sits directly before "## 2.".
    QVERIFY(local.contains(section + "## 2."));
}

void TestAgentPrompt::emptyPathAndSiteAreDerived() {
    // With an empty site and path, both come from the user name u, the path as "sites/u/".
    const QStringList lines = linesOf(AgentPrompt::build("", "en", "", "Bakery", "u"));
    QCOMPARE(lines[5], QString("- Folder: sites/u/"));
    QCOMPARE(lines[6], QString("- Username: u"));
    QVERIFY(lines[12].contains("https://u/quelta/"));
    QCOMPARE(lines[14], QString("Admin panel: https://u/admin/"));

    // From the mounted-site actions, a site without a domain passes its title as the user name.
    const QStringList mounted =
        linesOf(AgentPrompt::build("", "de", "", "Bakery", "Bakery", {.localPath = "/mnt/bakery"}));
    QVERIFY(mounted.join('\n').contains("https://Bakery/quelta/"));
    QVERIFY(mounted.join('\n').contains("https://Bakery/admin/"));

    // A given path is kept as it is.
    QCOMPARE(linesOf(AgentPrompt::build("s", "en", "other/", "T", "u"))[5],
             QString("- Folder: other/"));
}

void TestAgentPrompt::replacementOrder_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("tokenLine");
    const QString head = QString::fromUtf8("# Quelta AI agent \u2014 touchpoint ");
    // The rows show the order. {title} is filled first, so a title holding {site}, {path},
    // {username} or {token} is expanded further. User name and token are filled later, so a
    // {title} inside them stays as it is. {tokenNote} is filled after {token}, so a token holding
    // it becomes the note.
    QTest::newRow("title holding site") << "{site}"
                                        << "p/"
                                        << "u"
                                        << "" << head + "site.example"
                                        << "- Token: " + englishMissing;
    QTest::newRow("title holding path and user") << "{path}|{username}"
                                                 << "p/"
                                                 << "u"
                                                 << "" << head + "p/|u"
                                                 << "- Token: " + englishMissing;
    QTest::newRow("title holding token") << "{token}"
                                         << "p/"
                                         << "u"
                                         << "t1" << head + "t1"
                                         << "- Token: t1";
    // With an empty token, {token} becomes the MISSING text even when it came in through the
    // title.
    QTest::newRow("title holding token, none shown")
        << "{token}"
        << "p/"
        << "u"
        << "" << head + englishMissing << "- Token: " + englishMissing;
    QTest::newRow("user holding title stays") << "T"
                                              << "p/"
                                              << "{title}"
                                              << "" << head + "T"
                                              << "- Token: " + englishMissing;
    QTest::newRow("token holding note") << "T"
                                        << "p/"
                                        << "u"
                                        << "{tokenNote}" << head + "T"
                                        << "- Token: " + englishTokenNote;
    QTest::newRow("token holding title stays") << "T"
                                               << "p/"
                                               << "u"
                                               << "{title}" << head + "T"
                                               << "- Token: {title}";
}

void TestAgentPrompt::replacementOrder() {
    QFETCH(QString, title);
    QFETCH(QString, path);
    QFETCH(QString, username);
    QFETCH(QString, token);
    QFETCH(QString, firstLine);
    QFETCH(QString, tokenLine);
    const QStringList lines =
        linesOf(AgentPrompt::build("site.example", "en", path, title, username, {.token = token}));
    QCOMPARE(lines[0], firstLine);
    QCOMPARE(lines[7], tokenLine);
}

void TestAgentPrompt::cutIgnoresFilledValues() {
    // A title and a path that look like headings cannot move the cut of the local form.
    const QString title = "## 1. A ## 2. B";
    // Section 1 is cut from the template before any value is inserted, so headings inside the
    // title, path or local path cannot move the cut. The result keeps 28 lines, with the real "##
    // 2." at index 7.
    const QString text =
        AgentPrompt::build("s.example", "en", "## 2. p", title, "u", {.localPath = "/mnt/## 2./x"});
    const QStringList lines = linesOf(text);
    QCOMPARE(lines.size(), 28);
    QCOMPARE(lines[0], QString::fromUtf8("# Quelta AI agent \u2014 touchpoint ") + title);
    QCOMPARE(lines[3], QString("## 1. Local Site Folder"));
    QCOMPARE(lines[4], QString("- Local Path: /mnt/## 2./x"));
    QCOMPARE(lines[7], QString("## 2. Read the docs first (required)"));
    // A local path holding a placeholder is filled by the later steps.
    QVERIFY(AgentPrompt::build("s", "en", "", "Shop", "u", {.localPath = "/mnt/{title}"})
                .contains("- Local Path: /mnt/Shop\n"));
}

// No widgets are needed, so the test runs on a core application without a GUI.
QTEST_GUILESS_MAIN(TestAgentPrompt)
#include "tst_agent_prompt.moc"
