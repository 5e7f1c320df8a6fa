/*
 * Tests the WebDAV reply readers on their own, with no server: HTTP date parsing, percent-decoding
 * and path encoding, PROPFIND listings read whole by parseListing and in pieces by ListingParser,
 * and the quota, version and collection readers. Most slots take their rows from a matching _data
 * table. The helpers multistatus and entry build reply bodies from a "P:" placeholder prefix.
 * names and outcome flatten the results into strings so that rows can compare them as text. A bad
 * reply shows up as a thrown ReplyFormatError, and its message is part of what the failure rows
 * check.
 */
#include "drive/http_date.h"
#include "drive/webdav_reply.h"

#include <QTest>

using namespace WebDAVReply;

// The WebDAV reply readers on their own: dates, escapes, and recorded PROPFIND replies of
// several servers' shapes.
class TestWebDAVReply : public QObject {
    Q_OBJECT

private slots:
    void httpDate_data();
    void httpDate();
    void httpDateThisYear();
    void percentDecoding_data();
    void percentDecoding();
    void pathEncoding_data();
    void pathEncoding();
    void listing_data();
    void listing();
    void listingPaths_data();
    void listingPaths();
    void listingFields();
    void listingFallbacks();
    void listingFailures_data();
    void listingFailures();
    void piecewiseListing_data();
    void piecewiseListing();
    void quota_data();
    void quota();
    void version_data();
    void version();
    void sameVersion_data();
    void sameVersion();
    void isCollection_data();
    void isCollection();
};

// Every accepted row in the three HTTP date formats gives the same UTC instant. A row whose
// expected value is an invalid QDateTime means the parser must return nothing.
void TestWebDAVReply::httpDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime nov6(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QTest::newRow("imf-fixdate") << "Sun, 06 Nov 1994 08:49:37 GMT" << nov6;
    // The two-digit year 94 is read as 1994 against the reference year 2026 that httpDate passes
    // in. The "recent year" row reads 26 as 2026 against the same reference.
    QTest::newRow("rfc850") << "Sunday, 06-Nov-94 08:49:37 GMT" << nov6;
    QTest::newRow("asctime") << "Sun Nov  6 08:49:37 1994" << nov6;
    QTest::newRow("asctime two-digit day")
        << "Thu Dec 24 23:05:01 2026" << QDateTime(QDate(2026, 12, 24), QTime(23, 5, 1), Qt::UTC);
    QTest::newRow("rfc850 recent year") << "Tuesday, 15-Dec-26 10:00:00 GMT"
                                        << QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0), Qt::UTC);
    // A seconds field of 60 is accepted and comes back as :59 of the same minute, not as the next
    // minute.
    QTest::newRow("leap second") << "Sat, 31 Dec 2016 23:59:60 GMT"
                                 << QDateTime(QDate(2016, 12, 31), QTime(23, 59, 59), Qt::UTC);
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("other zone") << "Sun, 06 Nov 1994 08:49:37 UTC" << QDateTime();
    QTest::newRow("lower-case gmt") << "Sun, 06 Nov 1994 08:49:37 gmt" << QDateTime();
    QTest::newRow("no such day") << "Fri, 30 Feb 2024 10:00:00 GMT" << QDateTime();
    QTest::newRow("one-digit day in fixdate") << "Sun, 6 Nov 1994 08:49:37 GMT" << QDateTime();
    QTest::newRow("hour 24") << "Sun, 06 Nov 1994 24:00:00 GMT" << QDateTime();
    QTest::newRow("trailing text") << "Sun, 06 Nov 1994 08:49:37 GMT x" << QDateTime();
    QTest::newRow("unknown month") << "Sun, 06 Foo 1994 08:49:37 GMT" << QDateTime();
    QTest::newRow("iso") << "1994-11-06T08:49:37Z" << QDateTime();
}

void TestWebDAVReply::httpDate() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // The fixed reference year 2026 keeps the two-digit-year rows independent of the machine's
    // clock. httpDateThisYear covers the case with no reference year.
    const auto parsed = parseHttpDate(text, 2026);
    if (!expected.isValid()) {
        // On an unexpected success, the failure message prints what was parsed in ISO form.
        QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString(Qt::ISODate) : QString()));
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(*parsed, expected);
    // Equal instants are not enough: the result must also carry the UTC time spec, not local time.
    QCOMPARE(parsed->timeSpec(), Qt::UTC);
}

// Without a year given, a two-digit year is read against the clock's.
void TestWebDAVReply::httpDateThisYear() {
    // The two-digit year is built from the current year, padded to width 2 with '0'. For example,
    // 2026 gives "26" and 2005 gives "05".
    const int year = QDate::currentDate().year();
    const QString text =
        QStringLiteral("Monday, 02-Mar-%1 10:00:00 GMT").arg(year % 100, 2, 10, QLatin1Char('0'));
    const auto parsed = parseHttpDate(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->date(), QDate(year, 3, 2));
}

void TestWebDAVReply::percentDecoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // a null text: the decoder fails
    QTest::newRow("blank") << "/My%20Files/a%20b.txt"
                           << "/My Files/a b.txt";
    QTest::newRow("plus stays") << "/a+b"
                                << "/a+b";
    QTest::newRow("utf-8") << "/caf%C3%A9/%E2%82%AC"
                           << "/café/€";
    QTest::newRow("lower-case hex") << "/%c3%a9"
                                    << "/é";
    QTest::newRow("raw non-ascii") << "/café"
                                   << "/café";
    QTest::newRow("percent itself") << "/100%25"
                                    << "/100%";
    // A name may begin with U+FEFF; in an href it is a character, not a byte order mark.
    QTest::newRow("leading U+FEFF kept")
        << "%EF%BB%BFnotes.txt" << QStringLiteral("\uFEFFnotes.txt");
    // From here on, rows have a null expected text, meaning percentDecode must throw. These cover
    // a trailing "%", a single hex digit, non-hex digits, and escapes that decode to bytes that
    // are not valid UTF-8.
    QTest::newRow("lone percent") << "/100%" << QString();
    QTest::newRow("one hex digit") << "/a%2" << QString();
    QTest::newRow("not hex") << "/a%zz" << QString();
    QTest::newRow("not utf-8") << "/a%E9b" << QString();
    QTest::newRow("overlong") << "/%C0%AF" << QString();
    QTest::newRow("surrogate") << "/%ED%A0%80" << QString();
}

void TestWebDAVReply::percentDecoding() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The check is isNull rather than isEmpty, so a row could still expect an empty decoded string
    // without being taken as a failure row.
    if (expected.isNull()) {
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, percentDecode(text));
        return;
    }
    QCOMPARE(percentDecode(text), expected);
}

void TestWebDAVReply::pathEncoding_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "docs/a.txt"
                           << "docs/a.txt";
    // Reserved URI characters, including ";", ",", ":", "@", "&", "=", "+" and "$", pass through
    // unescaped. Only characters that cannot stand in a path are escaped.
    QTest::newRow("uri syntax stays") << "a;b,c/d:e@f&g=h+i$j"
                                      << "a;b,c/d:e@f&g=h+i$j";
    QTest::newRow("marks stay") << "-_.!~*'()"
                                << "-_.!~*'()";
    QTest::newRow("blank") << "My Files/a b"
                           << "My%20Files/a%20b";
    QTest::newRow("percent") << "100%"
                             << "100%25";
    QTest::newRow("non-ascii") << "café/€"
                               << "caf%C3%A9/%E2%82%AC";
    // Each escaped character becomes "%" plus two upper-case hex digits of its UTF-8 byte.
    // Multi-byte characters get one escape per byte, as in the non-ascii row.
    QTest::newRow("others") << "a\"<>[]{}|\\^`"
                            << "a%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60";
    // Unlike encodeURI: inside a path these would start a query or a fragment.
    QTest::newRow("query and fragment marks") << "what?#1.txt"
                                              << "what%3F%231.txt";
}

void TestWebDAVReply::pathEncoding() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Three checks follow on each path: the exact encoded text, that QUrl keeps those escapes
    // unchanged in toEncoded, and that percentDecode turns the encoding back into the original
    // path.
    QCOMPARE(encodePath(path), expected);
    // The address keeps the escapes exactly as made.
    const QUrl url(QStringLiteral("http://127.0.0.1:1/") + encodePath(path));
    QCOMPARE(QString::fromLatin1(url.toEncoded()), "http://127.0.0.1:1/" + expected);
    QCOMPARE(percentDecode(expected), path);
}

namespace {
// Wraps the responses in a multistatus root. Every "P:" in the responses is replaced with the
// given prefix and a colon, or removed when the prefix is empty. For example, prefix "d" turns
// "<P:href>" into "<d:href>". An empty prefix declares a default namespace with xmlns; an empty ns
// as well gives xmlns="". Because the replace works on raw bytes, any literal "P:" inside an href
// or text would be rewritten too.
QByteArray multistatus(const QByteArray& responses, const QByteArray& prefix = "D",
                       const QByteArray& ns = "DAV:") {
    const QByteArray p = prefix.isEmpty() ? QByteArray() : prefix + ":";
    const QByteArray decl =
        prefix.isEmpty() ? "xmlns=\"" + ns + "\"" : "xmlns:" + prefix + "=\"" + ns + "\"";
    QByteArray body = responses;
    body.replace("P:", p);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + p + "multistatus " + decl + ">" + body +
           "</" + p + "multistatus>";
}

// Builds one response carrying the href, a resourcetype that holds a collection element only for
// folders, any extra properties, and a 200 status. All of it uses the "P:" placeholder that
// multistatus resolves.
QByteArray entry(const QByteArray& href, bool folder = false, const QByteArray& extra = {}) {
    return "<P:response><P:href>" + href + "</P:href><P:propstat><P:prop><P:resourcetype>" +
           (folder ? QByteArray("<P:collection/>") : QByteArray()) + "</P:resourcetype>" + extra +
           "</P:prop><P:status>HTTP/1.1 200 OK</P:status></P:propstat></P:response>";
}

// Folders get a trailing "/" so that expected lists tell files from folders. For example, a folder
// named sub and a file a.txt give {"a.txt", "sub/"}.
QStringList names(const QList<WebDAVItem>& items) {
    QStringList out;
    for (const auto& item : items) {
        out << item.name + (item.isCollection ? "/" : "");
    }
    return out;
}
} // namespace

// The folder column is the folder that was asked for. Its own response is never listed, whether or
// not the folder or its href ends in "/", as the "prefix d" and "folder href as requested" rows
// show.
void TestWebDAVReply::listing_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");

    const QByteArray basic =
        entry("/docs/", true) + entry("/docs/a.txt") + entry("/docs/sub/", true);
    QTest::newRow("prefix D") << multistatus(basic) << "/docs" << QStringList{"a.txt", "sub/"};
    QTest::newRow("prefix d") << multistatus(basic, "d") << "/docs/"
                              << QStringList{"a.txt", "sub/"};
    QTest::newRow("other prefix") << multistatus(basic, "lp1") << "/docs"
                                  << QStringList{"a.txt", "sub/"};
    QTest::newRow("default namespace")
        << multistatus(basic, "") << "/docs" << QStringList{"a.txt", "sub/"};
    QTest::newRow("no namespace at all")
        << multistatus(basic, "", "") << "/docs" << QStringList{"a.txt", "sub/"};
    // The prefix is not looked at, even when it is never declared.
    QTest::newRow("undeclared prefix")
        << QByteArray("<x:multistatus>" + entry("/a").replace("P:", "x:") + "</x:multistatus>")
        << "/" << QStringList{"a"};
    // Elements here have no prefix or an undeclared one, mixed in one response. It is still
    // listed, and with no resourcetype it counts as a file.
    QTest::newRow("mixed prefixes")
        << multistatus("<D:response><href>/b</href><X:propstat><prop/></X:propstat></D:response>")
        << "/" << QStringList{"b"};
    QTest::newRow("root left out")
        << multistatus(entry("/", true) + entry("/x")) << "/" << QStringList{"x"};
    QTest::newRow("folder href as requested")
        << multistatus(entry("/docs", true) + entry("/docs/a")) << "/docs" << QStringList{"a"};
    // The folder is given unescaped while its href is escaped. The two still match, so the
    // folder's own entry is dropped and "a%20b" is listed decoded as "a b".
    QTest::newRow("escaped folder itself")
        << multistatus(entry("/My%20Docs/", true) + entry("/My%20Docs/a%20b")) << "/My Docs"
        << QStringList{"a b"};
    // Names that begin with "." are hidden, whether they are files or folders.
    QTest::newRow("dot-names hidden")
        << multistatus(entry("/.git/", true) + entry("/.env") + entry("/ok")) << "/"
        << QStringList{"ok"};
    // A response with no href is passed over, and the responses after it are still read.
    QTest::newRow("response without href")
        << multistatus("<P:response><P:propstat><P:prop/></P:propstat></P:response>" + entry("/ok"))
        << "/" << QStringList{"ok"};
    // An href of only blanks gives no item at all, not an item with an empty name.
    QTest::newRow("empty href")
        << multistatus(
               "<P:response><P:href>  </P:href><P:propstat><P:prop/></P:propstat></P:response>")
        << "/" << QStringList{};
    // A response needs a propstat with a prop to give an item. The next row shows that a propstat
    // without a prop gives nothing.
    QTest::newRow("response without propstat")
        << multistatus("<P:response><P:href>/a</P:href></P:response>" + entry("/ok")) << "/"
        << QStringList{"ok"};
    QTest::newRow("propstat without prop")
        << multistatus("<P:response><P:href>/a</P:href><P:propstat><P:status>HTTP/1.1 404 "
                       "x</P:status></P:propstat></P:response>")
        << "/" << QStringList{};
    // A propstat's status is ignored: a prop under a 404 status still produces a listed item.
    QTest::newRow("propstat status not looked at")
        << multistatus("<P:response><P:href>/a</P:href><P:propstat><P:prop/><P:status>HTTP/1.1 "
                       "404 Not Found</P:status></P:propstat></P:response>")
        << "/" << QStringList{"a"};
    // The href text is the CDATA content joined with the decoded entity, so "/a" plus "&amp;b"
    // gives the name "a&b".
    QTest::newRow("href in CDATA with entity")
        << multistatus("<P:response><P:href><![CDATA[/a]]>&amp;b</P:href><P:propstat><P:prop/>"
                       "</P:propstat></P:response>")
        << "/" << QStringList{"a&b"};
    // A collection element outside resourcetype does not make a folder. The entry "/f/" is
    // therefore listed as the file "f", without a slash.
    QTest::newRow("collection needs resourcetype")
        << multistatus("<P:response><P:href>/f/</P:href><P:propstat><P:prop><P:collection/>"
                       "</P:prop></P:propstat></P:response>")
        << "/" << QStringList{"f"};
    QTest::newRow("empty multistatus") << multistatus("") << "/" << QStringList{};
}

void TestWebDAVReply::listing() {
    QFETCH(QByteArray, body);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    QCOMPARE(names(parseListing(body, folder)), expected);
}

// The base column is the server's base path. It is cut from the front of every href, so paths are
// given from the drive's root. Folder paths keep their trailing "/".
void TestWebDAVReply::listingPaths_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("expected"); // each entry's path
    const QByteArray plain =
        entry("/docs/", true) + entry("/docs/a.txt") + entry("/docs/sub/", true);
    QTest::newRow("paths") << multistatus(plain) << "/docs"
                           << "/" << QStringList{"/docs/a.txt", "/docs/sub/"};
    // For full addresses, the scheme and host are dropped regardless of case or host. Even the
    // entry on other.example is read as a path below /docs. The folder's own entry, in
    // full-address form, is still left out.
    QTest::newRow("full addresses and paths mixed")
        << multistatus(entry("http://h.example:8080/docs/", true) +
                       entry("http://h.example:8080/docs/a.txt") + entry("/docs/sub/", true) +
                       entry("HTTPS://other.example/docs/b"))
        << "/docs/"
        << "/" << QStringList{"/docs/a.txt", "/docs/sub/", "/docs/b"};
    QTest::newRow("full address of the root")
        << multistatus(entry("http://h.example", true) + entry("http://h.example/x")) << "/"
        << "/" << QStringList{"/x"};
    QTest::newRow("base path") << multistatus(entry("/dav/", true) + entry("/dav/a.txt") +
                                              entry("/dav/sub/", true))
                               << "/"
                               << "/dav/" << QStringList{"/a.txt", "/sub/"};
    // An empty folder string with base "/dav" treats the href "/dav" as the root itself. Only
    // "/a.txt" is listed.
    QTest::newRow("base path, root without final slash")
        << multistatus(entry("/dav", true) + entry("/dav/a.txt")) << ""
        << "/dav" << QStringList{"/a.txt"};
    QTest::newRow("base path, folder below")
        << multistatus(entry("/dav/docs/", true) + entry("/dav/docs/a.txt")) << "docs"
        << "/dav/" << QStringList{"/docs/a.txt"};
    QTest::newRow("base path in full addresses")
        << multistatus(entry("https://h.example/a/b/docs/", true) +
                       entry("https://h.example/a/b/docs/x%20y"))
        << "/docs"
        << "/a/b/" << QStringList{"/docs/x y"};
    // Only hrefs under the base are kept. "/davx/c" shares the prefix text but not the path
    // segment, so it is left out, as are "/other/b" and "/".
    QTest::newRow("outside the base path left out")
        << multistatus(entry("/dav/a") + entry("/other/b") + entry("/davx/c") + entry("/")) << "/"
        << "/dav/" << QStringList{"/a"};
    QTest::newRow("escaped base path")
        << multistatus(entry("/my%20dav/", true) + entry("/my%20dav/a%20b")) << "/"
        << "/my dav/" << QStringList{"/a b"};
    // Lower-case and upper-case escapes decode alike. "%c3%a9" and "%C3%A9" both give "é", so both
    // entries fall under the folder "/café".
    QTest::newRow("lower-case escapes")
        << multistatus(entry("/caf%c3%a9/", true) + entry("/caf%c3%a9/menu%2c%20x") +
                       entry("/caf%C3%A9/Upper%2C"))
        << "/café"
        << "/" << QStringList{"/café/menu, x", "/café/Upper,"};
    // A folder whose href lacks a final slash is still given one in its path, so "/dav/sub"
    // becomes "/sub/".
    QTest::newRow("folder without final slash gets one")
        << multistatus(entry("/dav/sub", true) + entry("/dav/f")) << "/"
        << "/dav/" << QStringList{"/sub/", "/f"};
}

// Whatever form the server's hrefs take, every path is from the drive's root and the folder
// never lists itself.
void TestWebDAVReply::listingPaths() {
    QFETCH(QByteArray, body);
    QFETCH(QString, folder);
    QFETCH(QString, base);
    QFETCH(QStringList, expected);
    QStringList paths;
    for (const auto& item : parseListing(body, folder, base)) {
        paths << item.path;
    }
    QCOMPARE(paths, expected);
    // The streaming parser, fed in 7-byte pieces, must give the same paths as the whole-body
    // parse. mid clips the last piece to whatever bytes remain.
    ListingParser parser(folder, base);
    for (qsizetype i = 0; i < body.size(); i += 7) {
        parser.feed(body.mid(i, 7));
    }
    paths.clear();
    for (const auto& item : parser.finish()) {
        paths << item.path;
    }
    QCOMPARE(paths, expected);
}

// WebDAVItem is compared as a whole: name, path, isCollection, size, modified. Here, a folder's
// size is 0; a content length with blanks around it parses; and both date formats yield the same
// UTC time.
void TestWebDAVReply::listingFields() {
    const QByteArray body = multistatus(
        entry("/docs/My%20Folder/", true,
              "<P:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</P:getlastmodified>") +
        entry("/docs/caf%C3%A9%20menu.pdf", false,
              "<P:getcontentlength> 12345 </P:getcontentlength><P:getlastmodified>Sunday, "
              "06-Nov-94 08:49:37 GMT</P:getlastmodified>"));
    const auto items = parseListing(body, "/docs/");
    QCOMPARE(items.size(), 2);
    const QDateTime nov6(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QCOMPARE(items[0], (WebDAVItem{"My Folder", "/docs/My Folder/", true, 0, nov6}));
    QCOMPARE(items[1], (WebDAVItem{"café menu.pdf", "/docs/café menu.pdf", false, 12345, nov6}));
}

// A content length that is not a number, or that overflows, becomes 0. A missing or unreadable
// date becomes the current local time, so each item's time must fall between the two clock
// readings taken around the parse.
void TestWebDAVReply::listingFallbacks() {
    const QByteArray body = multistatus(
        entry("/a") + entry("/b", false, "<P:getcontentlength>12kB</P:getcontentlength>") +
        entry("/c", false,
              "<P:getcontentlength>99999999999999999999</P:getcontentlength>"
              "<P:getlastmodified>yesterday</P:getlastmodified>"));
    const QDateTime before = QDateTime::currentDateTime();
    const auto items = parseListing(body, "/");
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(items.size(), 3);
    for (const auto& item : items) {
        QCOMPARE(item.size, 0);
        QVERIFY(item.modified >= before && item.modified <= after);
        QCOMPARE(item.modified.timeSpec(), Qt::LocalTime);
    }
}

// Each message column is a fragment: a match at the start or anywhere in the error's message
// passes.
void TestWebDAVReply::listingFailures_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("not well-formed")
        << QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response></D:multistatus>")
        << "XML error at line 1, column";
    QTest::newRow("cut short") << multistatus(entry("/a")).left(60) << "XML error";
    QTest::newRow("empty body") << QByteArray() << "XML error";
    QTest::newRow("html") << QByteArray("<html><body><br></body></html>") << "XML error";
    // An entity the XML reader does not know makes the whole listing fail, not just that entry.
    QTest::newRow("unknown entity") << multistatus(entry("/a&nbsp;b")) << "XML error";
    // Good entries before the error are not returned; extra content after the root fails the whole
    // parse.
    QTest::newRow("error after good entries")
        << QByteArray(multistatus(entry("/a")) + "<trailing/>") << "XML error";
    // A raw 0xE9 byte is not valid UTF-8. It is caught as an encoding error, while the escaped
    // forms in the next two rows fail as escapes.
    QTest::newRow("not utf-8") << multistatus(entry("/caf\xE9")) << "Invalid UTF-8 at byte";
    QTest::newRow("bad escape") << multistatus(entry("/a%G1")) << "Invalid percent-escape";
    QTest::newRow("escape not utf-8") << multistatus(entry("/a%FF")) << "not UTF-8";
}

void TestWebDAVReply::listingFailures() {
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    try {
        parseListing(body, "/");
        // Reaching this line means parseListing returned instead of throwing, which fails the row.
        QFAIL("no error");
    } catch (const ReplyFormatError& error) {
        QVERIFY2(error.message().startsWith(message) || error.message().contains(message),
                 qPrintable(error.message()));
    }
}

namespace {
// What a listing parse ends in: its items in full, or its error's text.
template <typename Parse> QString outcome(Parse parse) {
    // Runs the parse and renders each item as "name path isCollection size modified", with
    // isCollection printed as 0 or 1. Alternatively it returns the error's message. This lets
    // whole and streamed runs be compared as a single string.
    try {
        QStringList out;
        for (const auto& item : parse()) {
            out << QString("%1 %2 %3 %4 %5")
                       .arg(item.name, item.path)
                       .arg(item.isCollection)
                       .arg(item.size)
                       .arg(item.modified.toString(Qt::ISODate));
        }
        return "items: " + out.join(", ");
    } catch (const ReplyFormatError& error) {
        return "error: " + error.message();
    }
}
} // namespace

void TestWebDAVReply::piecewiseListing_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QByteArray dated = "<P:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</P:getlastmodified>";
    const QByteArray sized = "<P:getcontentlength>42</P:getcontentlength>" + dated;
    const QString at = "1994-11-06T08:49:37Z";
    // The first entry is the folder "/d" itself, so it is dropped, leaving three items. The names
    // cover two-, three- and four-byte UTF-8 characters, and one has an escaped blank after the
    // emoji.
    const QByteArray names =
        multistatus(entry("/d/", true, dated) + entry("/d/caf\xC3\xA9", false, sized) +
                    entry("/d/\xE6\x97\xA5\xE6\x9C\xAC/", true, dated) +
                    entry("/d/\xF0\x9F\x98\x80%20x", false, sized));
    QTest::newRow("multi-byte names")
        << names
        << QString("items: café /d/café 0 42 %1, 日本 /d/日本/ 1 0 %1, 😀 x /d/😀 x 0 42 %1").arg(at);
    QTest::newRow("entities in text") << multistatus(entry("/a&amp;b&lt;c", false, sized))
                                      << QString("items: a&b<c /a&b<c 0 42 %1").arg(at);
    // A prefixed attribute with blanks around "=" and single quotes does not disturb reading the
    // element's text.
    QTest::newRow("attribute in single quotes")
        << multistatus(entry("/a", false,
                             "<P:getcontentlength P:dt = 'int'>42</P:getcontentlength>" + dated))
        << QString("items: a /a 0 42 %1").arg(at);
    // Entries read fast, then a form that only the full reader takes: each entry comes once.
    QTest::newRow("CDATA after plain entries")
        << multistatus(entry("/a", false, sized) + entry("<![CDATA[/b]]>", false, sized))
        << QString("items: a /a 0 42 %1, b /b 0 42 %1").arg(at);
    // The piece that shows the comment ends inside "é" for pieces of 5: the reader then takes the
    // document without that piece's cut character.
    QTest::newRow("comment with a multi-byte character between entries")
        << multistatus(entry("/ax", false, sized) + "<!--\xC3\xA9-->" + entry("/b", false, sized))
        << QString("items: ax /ax 0 42 %1, b /b 0 42 %1").arg(at);
    // A carriage return between entries is accepted and does not change the items.
    QTest::newRow("carriage return between entries")
        << multistatus(entry("/a", false, sized) + "\r\n" + entry("/b", false, sized))
        << QString("items: a /a 0 42 %1, b /b 0 42 %1").arg(at);
    // A byte order mark before the declaration is accepted.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + multistatus(entry("/a", false, sized))
                                     << QString("items: a /a 0 42 %1").arg(at);
    // The body is declared as ISO-8859-1, yet its bytes are read as UTF-8, so "caf\xC3\xA9" still
    // gives "café".
    QTest::newRow("other encoding declared")
        << multistatus(entry("/caf\xC3\xA9", false, sized)).replace("utf-8", "ISO-8859-1")
        << QString("items: café /café 0 42 %1").arg(at);
    // Blanks and line breaks after the root are accepted.
    QTest::newRow("white space after the document")
        << multistatus(entry("/a", false, sized)) + " \r\n\n  "
        << QString("items: a /a 0 42 %1").arg(at);
    QTest::newRow("comment after the document")
        << multistatus(entry("/a", false, sized)) + "\n<!-- end -->\n"
        << QString("items: a /a 0 42 %1").arg(at);
    QTest::newRow("content after the document")
        << multistatus(entry("/a")) + "\n<more/>"
        << "error: XML error at line 2, column 7: Extra content at end of document.";
    QTest::newRow("cut in a comment after the document")
        << multistatus(entry("/a")) + "<!-- en"
        << QString("error: XML error at line 1, column %1: Premature end of document.")
               .arg(multistatus(entry("/a")).size() + 7);
    // Column 42 is the length of the cut body. That is 14 for "<D:multistatus", 1 for the blank,
    // 15 for the namespace attribute, 1 for ">", and 12 for "<D:response>".
    QTest::newRow("cut short")
        << QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response>")
        << "error: XML error at line 1, column 42: Premature end of document.";
    QTest::newRow("empty body")
        << QByteArray() << "error: XML error at line 1, column 0: Premature end of document.";
    const QByteArray leadAtEnd = names + "\xC3";
    // A lone lead byte at the very end is reported at its own index, which is the body's size
    // minus one.
    QTest::newRow("lead byte at the end")
        << leadAtEnd << QString("error: Invalid UTF-8 at byte %1").arg(leadAtEnd.size() - 1);
    const QByteArray surrogate = multistatus(entry("/a\xED\xA0\x80"));
    // For an encoded surrogate and an overlong form, the reported offset is that of the first byte
    // of the bad sequence.
    QTest::newRow("surrogate")
        << surrogate << QString("error: Invalid UTF-8 at byte %1").arg(surrogate.indexOf('\xED'));
    const QByteArray overlong = multistatus(entry("/a\xC0\x80"));
    QTest::newRow("overlong")
        << overlong << QString("error: Invalid UTF-8 at byte %1").arg(overlong.indexOf('\xC0'));
    // The whole body is checked before any of it is read as XML.
    const QByteArray badXml = "<D:multistatus xmlns:D=\"DAV:\"><D:response></D:multistatus>";
    // The bad byte comes after a known XML error, yet the UTF-8 error is the one reported. Its
    // offset is the summed length of the two parts before it.
    QTest::newRow("bad byte after bad XML")
        << badXml + names + "\xFF"
        << QString("error: Invalid UTF-8 at byte %1").arg(badXml.size() + names.size());
    // A trailing incomplete UTF-8 sequence is reported ahead of the bad escape that comes earlier
    // in the body.
    QTest::newRow("bad byte after a bad escape")
        << multistatus(entry("/a%zz")) + "\xE6\x97"
        << QString("error: Invalid UTF-8 at byte %1").arg(multistatus(entry("/a%zz")).size());
    // When the body's bytes are valid, the bad escape is reported before the extra content after
    // the root. Position 2 is the index of "%" in "/a%zz".
    QTest::newRow("bad escape before bad XML")
        << multistatus(entry("/a%zz")) + "<more/>"
        << "error: Invalid percent-escape at position 2 in \"/a%zz\"";
    QTest::newRow("escape not utf-8")
        << multistatus(entry("/a%FF")) << "error: Percent-escapes that are not UTF-8 in \"/a%FF\"";
    // "]]>" may end a CDATA section and stand in a comment or an attribute, never in text.
    const QByteArray endInText = multistatus(entry("/a") + entry("/b]]>c"));
    // The expected column is the index of "]]>" plus its three characters.
    QTest::newRow("]]> in element text")
        << endInText
        << QString("error: XML error at line 1, column %1: Sequence ']]>' not allowed in content.")
               .arg(endInText.indexOf("]]>") + 3);
    QTest::newRow("]] and > apart in text") << multistatus(entry("/b]] >c", false, sized))
                                            << QString("items: b]] >c /b]] >c 0 42 %1").arg(at);
    // Two CDATA sections split "]]>" so that it can appear in the text, giving the name "x]]>y".
    QTest::newRow("]]> ending CDATA")
        << multistatus(entry("<![CDATA[/x]]]]><![CDATA[>y]]>", false, sized))
        << QString("items: x]]>y /x]]>y 0 42 %1").arg(at);
    // "]]>" is allowed inside a comment between elements and inside an attribute value, and the
    // entry still lists.
    QTest::newRow("]]> in a comment and an attribute")
        << multistatus("<!-- a]]>b -->" + entry("/q", false, "<P:x v=\"]]>\"/>" + sized))
        << QString("items: q /q 0 42 %1").arg(at);
}

// Handed over in pieces of every size, a listing parses as it does whole: pieces of one to three
// bytes cut every multi-byte character at each of its bytes.
void TestWebDAVReply::piecewiseListing() {
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // The whole-body parse gives the reference result. Asking for folder "/d" drops only that
    // folder's own entry, while entries such as "/a" are listed with their own paths.
    QCOMPARE(outcome([&] { return parseListing(body, "/d"); }), expected);
    // Piece sizes run from one byte up to 100000, which is larger than any body here and so gives
    // a single piece. Each size must yield exactly the whole-body outcome, errors included.
    for (const int size : {1, 2, 3, 5, 16, 100, 100000}) {
        ListingParser parser("/d");
        for (qsizetype i = 0; i < body.size(); i += size) {
            parser.feed(body.mid(i, size));
        }
        const QString streamed = outcome([&] { return parser.finish(); });
        QVERIFY2(streamed == expected,
                 qPrintable(QString("pieces of %1: %2").arg(size).arg(streamed)));
    }
}

// An expected value of -1 means parseQuota returns nothing. Any other value is the expected
// usedBytes.
void TestWebDAVReply::quota_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("expected"); // -1: none
    auto reply = [](const QByteArray& props) {
        return multistatus("<P:response><P:href>/</P:href><P:propstat><P:prop>" + props +
                           "</P:prop></P:propstat></P:response>");
    };
    QTest::newRow("plain") << reply("<P:quota-used-bytes>4096</P:quota-used-bytes>"
                                    "<P:quota-available-bytes>10</P:quota-available-bytes>")
                           << qint64(4096);
    // The first propstat's empty value is passed over. The second's value, with blanks around it,
    // is the one taken.
    QTest::newRow("empty first value")
        << QByteArray(
               multistatus("<P:response><P:href>/</P:href><P:propstat><P:prop><P:quota-used-bytes/>"
                           "</P:prop></P:propstat><P:propstat><P:prop><P:quota-used-bytes> 77 "
                           "</P:quota-used-bytes></P:prop></P:propstat></P:response>"))
        << qint64(77);
    // The placeholder is resolved to "D:" first. That prefix and its declaration are then renamed,
    // so the reader does not depend on the prefix.
    QTest::newRow("other prefix") << QByteArray(reply("<P:quota-used-bytes>5</P:quota-used-bytes>")
                                                    .replace("D:", "ns0:")
                                                    .replace("xmlns:D", "xmlns:ns0"))
                                  << qint64(5);
    // As rclone answers: both asked for, empty, in a 404 propstat.
    QTest::newRow("none reported")
        << reply("<P:quota-used-bytes></P:quota-used-bytes><P:quota-available-bytes>"
                 "</P:quota-available-bytes>")
        << qint64(-1);
    QTest::newRow("not a number") << reply("<P:quota-used-bytes>lots</P:quota-used-bytes>")
                                  << qint64(-1);
    // A reported available-bytes value alone gives no quota; the used bytes must be there.
    QTest::newRow("only available")
        << reply("<P:quota-available-bytes>9</P:quota-available-bytes>") << qint64(-1);
}

void TestWebDAVReply::quota() {
    QFETCH(QByteArray, body);
    QFETCH(qint64, expected);
    const auto quota = parseQuota(body);
    if (expected < 0) {
        QVERIFY(!quota);
    } else {
        QVERIFY(quota);
        QCOMPARE(quota->usedBytes, expected);
    }
}

// The etag is kept verbatim, with its quotes and any "W/". modified is the server's raw date text,
// not a parsed time. size is 0 when the length is absent or not a number.
void TestWebDAVReply::version_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("etag");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("modified");
    const QString date = "Mon, 01 Jan 2024 10:00:00 GMT";
    const auto reply = [](const QByteArray& propstats) {
        return multistatus("<P:response><P:href>/f.txt</P:href>" + propstats + "</P:response>");
    };
    QTest::newRow("all three") << reply("<P:propstat><P:prop><P:getcontentlength>12"
                                        "</P:getcontentlength><P:getlastmodified>" +
                                        date.toLatin1() +
                                        "</P:getlastmodified><P:getetag>\"a1\"</P:getetag>"
                                        "</P:prop></P:propstat>")
                               << "\"a1\"" << qint64(12) << date;
    // What a server does not have comes empty, in a propstat of its own.
    QTest::newRow("no tag") << reply("<P:propstat><P:prop><P:getetag/></P:prop></P:propstat>"
                                     "<P:propstat><P:prop><P:getcontentlength> 3 "
                                     "</P:getcontentlength></P:prop></P:propstat>")
                            << "" << qint64(3) << "";
    // Renaming "D:" after the placeholder is resolved gives the lp1 prefix. The weak etag comes
    // through as written.
    QTest::newRow("weak tag, other prefix")
        << QByteArray(reply("<P:propstat><P:prop><P:getetag>W/\"b2\"</P:getetag></P:prop>"
                            "</P:propstat>")
                          .replace("D:", "lp1:")
                          .replace("xmlns:D", "xmlns:lp1"))
        << "W/\"b2\"" << qint64(0) << "";
    QTest::newRow("size not a number")
        << reply("<P:propstat><P:prop><P:getcontentlength>big</P:getcontentlength></P:prop>"
                 "</P:propstat>")
        << "" << qint64(0) << "";
}

void TestWebDAVReply::version() {
    QFETCH(QByteArray, body);
    QFETCH(QString, etag);
    QFETCH(qint64, size);
    QFETCH(QString, modified);
    const WebDAVVersion version = parseVersion(body);
    QVERIFY(version.exists);
    QCOMPARE(version.etag, etag);
    QCOMPARE(version.size, size);
    QCOMPARE(version.modified, modified);
    // A truncated body must throw rather than return a version that does not exist.
    QVERIFY_THROWS_EXCEPTION(ReplyFormatError, parseVersion("<D:multistatus"));
}

void TestWebDAVReply::sameVersion_data() {
    QTest::addColumn<WebDAVVersion>("a");
    QTest::addColumn<WebDAVVersion>("b");
    QTest::addColumn<bool>("same");
    const QString t1 = "Mon, 01 Jan 2024 10:00:00 GMT";
    const QString t2 = "Mon, 01 Jan 2024 10:00:01 GMT";
    const auto v = [](QString etag, qint64 size, QString modified) {
        // WebDAVVersion is filled in this order: exists, etag, size, modified.
        return WebDAVVersion{true, std::move(etag), size, std::move(modified)};
    };
    // When both sides have an etag, only the etags count; size and time may differ. A weak and a
    // strong form of one tag count as the same.
    QTest::newRow("same tag") << v("\"x\"", 1, t1) << v("\"x\"", 2, t2) << true;
    QTest::newRow("weak and strong of one tag") << v("W/\"x\"", 1, t1) << v("\"x\"", 1, t1) << true;
    QTest::newRow("other tag") << v("\"x\"", 1, t1) << v("\"y\"", 1, t1) << false;
    // Without etags on either side, size and modified text must both match.
    QTest::newRow("no tags, same size and time") << v("", 5, t1) << v("", 5, t1) << true;
    QTest::newRow("no tags, other size") << v("", 5, t1) << v("", 6, t1) << false;
    QTest::newRow("no tags, other time") << v("", 5, t1) << v("", 5, t2) << false;
    // An etag on only one side falls back to comparing size and time, which match here.
    QTest::newRow("a tag on one side only") << v("\"x\"", 5, t1) << v("", 5, t1) << true;
    // Two versions that do not exist are the same. A missing version and an existing one, even an
    // empty one, are not.
    QTest::newRow("both missing") << WebDAVVersion{} << WebDAVVersion{} << true;
    QTest::newRow("missing and there") << WebDAVVersion{} << v("", 0, "") << false;
}

void TestWebDAVReply::sameVersion() {
    QFETCH(WebDAVVersion, a);
    QFETCH(WebDAVVersion, b);
    QFETCH(bool, same);
    // Both directions are checked, so sameAs must give the same answer either way round.
    QCOMPARE(a.sameAs(b), same);
    QCOMPARE(b.sameAs(a), same);
}

void TestWebDAVReply::isCollection_data() {
    QTest::addColumn<QByteArray>("body");
    // The first response that has a prop decides the answer. A collection element counts only as a
    // direct child of resourcetype, and a reply with no response gives nothing.
    QTest::addColumn<int>("expected"); // -1: none, 0: no folder, 1: a folder
    auto response = [](const QByteArray& props) {
        return "<P:response><P:href>/a/</P:href><P:propstat><P:prop>" + props +
               "</P:prop></P:propstat></P:response>";
    };
    QTest::newRow("folder") << multistatus(
                                   response("<P:resourcetype><P:collection/></P:resourcetype>"))
                            << 1;
    QTest::newRow("file: empty type") << multistatus(response("<P:resourcetype/>")) << 0;
    QTest::newRow("file: no type") << multistatus(response("<P:getcontentlength>3"
                                                           "</P:getcontentlength>"))
                                   << 0;
    QTest::newRow("only the first response counts")
        << multistatus(response("<P:resourcetype/>") +
                       response("<P:resourcetype><P:collection/></P:resourcetype>"))
        << 0;
    QTest::newRow("a response without prop is passed over")
        << multistatus("<P:response><P:href>/a/</P:href></P:response>" +
                       response("<P:resourcetype><P:collection/></P:resourcetype>"))
        << 1;
    QTest::newRow("collection deeper than the type is none")
        << multistatus(response("<P:resourcetype><x:y xmlns:x=\"x\"><P:collection/></x:y>"
                                "</P:resourcetype>"))
        << 0;
    QTest::newRow("no response") << multistatus("") << -1;
}

void TestWebDAVReply::isCollection() {
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    const std::optional<bool> folder = parseIsCollection(body);
    // The optional result is mapped to -1 for nothing, 0 for a file and 1 for a folder, to match
    // the table's column.
    QCOMPARE(folder ? int(*folder) : -1, expected);
}

QTEST_GUILESS_MAIN(TestWebDAVReply)
#include "tst_webdav_reply.moc"
