#include "drive/plain_xml_scanner.h"

#include <QTest>

// The fast scanner of plain replies: the tokens it hands out, whole and in pieces of every size,
// and the documents it leaves to the full XML reader.
class TestPlainXmlScanner : public QObject {
    Q_OBJECT

private slots:
    void scans_data();
    void scans();
};

namespace {
// Records the tokens as "<name", "'text'" and ">".
class Recorder : public PlainXmlScanner::Sink {
public:
    void start(QStringView name) override { tokens << "<" + name.toString(); }
    void characters(QStringView text) override {
        // Text may come in runs; what counts is the text between two tags.
        if (!tokens.isEmpty() && tokens.last().startsWith(u'\'')) {
            tokens.last().chop(1);
            tokens.last() += text.toString() + u'\'';
        } else {
            tokens << u'\'' + text.toString() + u'\'';
        }
    }
    void end() override { tokens << ">"; }
    QStringList tokens;
};

// "gives up", "incomplete", or the tokens of a whole document.
QString scan(const QByteArray& body, qsizetype piece) {
    Recorder sink;
    PlainXmlScanner scanner(sink);
    for (qsizetype at = 0; at < body.size(); at += piece) {
        if (!scanner.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)))) {
            return QStringLiteral("gives up");
        }
    }
    return scanner.complete() ? sink.tokens.join(u' ') : QStringLiteral("incomplete");
}
} // namespace

void TestPlainXmlScanner::scans_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QByteArray decl = R"(<?xml version="1.0" encoding="UTF-8"?>)";

    QTest::newRow("a server's reply")
        << decl + R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a%20b</D:href>)"
                  R"(<D:propstat><D:prop><D:resourcetype/></D:prop></D:propstat></D:response>)"
                  R"(</D:multistatus>)"
        << "<D:multistatus <D:response <D:href '/a%20b' > <D:propstat <D:prop <D:resourcetype > "
           "> > > >";
    QTest::newRow("no declaration, white space around")
        << QByteArray("\n <a>\n\t<b x = 'y' z=\"w\"/>\n</a >\n") << "<a '\n\t' <b > '\n' >";
    QTest::newRow("lower-case declaration")
        << QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>)"
                      "<r/>")
        << "<r >";
    QTest::newRow("version only") << QByteArray(R"(<?xml version="1.0"?><r/>)") << "<r >";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<r>x</r>") << "<r 'x' >";
    QTest::newRow("names with dots, dashes, digits")
        << QByteArray("<lp1:get-last.modified2 a-b.c='1'/>") << "<lp1:get-last.modified2 >";
    QTest::newRow("the five entities")
        << QByteArray("<r>a&amp;b&lt;c&gt;d&quot;e&apos;f</r>") << "<r 'a&b<c>d\"e'f' >";
    QTest::newRow("entity-like text kept") << QByteArray("<r>&amp;amp;</r>") << "<r '&amp;' >";
    QTest::newRow("multi-byte text and a kept U+FEFF")
        << QByteArray("<r>\xEF\xBB\xBF"
                      "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80</r>")
        << QString::fromUtf8("<r '\xEF\xBB\xBF"
                             "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80' >");
    QTest::newRow("> and ]] apart in text")
        << QByteArray("<r>a>b]]c] ]></r>") << "<r 'a>b]]c] ]>' >";

    // Left to the reader.
    for (const char* body : {
             "<r>&#65;</r>",                                   // character reference
             "<r>&nbsp;</r>",                                  // unknown entity
             "<r>&amp</r>",                                    // entity without its end
             "<r><![CDATA[x]]></r>",                           // CDATA
             "<r><!-- c --></r>",                              // comment
             "<r/><!-- c -->",                                 // comment after the document
             "<!DOCTYPE r><r/>",                               // document type
             "<r><?pi x?></r>",                                // processing instruction
             "<r>a]]>b</r>",                                   // "]]>" in text
             "<r>a\r\nb</r>",                                  // carriage return
             "<r/>\r\n",                                       // carriage return after the document
             "<r>\x01</r>",                                    // control character
             "<r>\x7F</r>",                                    // DEL
             "<r>\xC2\x85</r>",                                // C1 control
             "<r>\xEF\xBF\xBE</r>",                            // U+FFFE
             "<r a='<'/>",                                     // "<" in a value
             "<r a='>'/>",                                     // ">" in a value
             "<r a='&amp;'/>",                                 // entity in a value
             "<r a='1' a='2'/>",                               // attribute twice
             "<r a='1'b='2'/>",                                // attributes not apart
             "<r a=1/>",                                       // value without quotes
             "<r a/>",                                         // attribute without value
             "<r></s>",                                        // wrong end tag
             "<r/><s/>",                                       // second root
             "x<r/>",                                          // text before the root
             "<r/>x",                                          // text after the root
             "<a:b:c/>",                                       // two colons
             "<:a/>",                                          // empty prefix
             "<a:/>",                                          // empty local name
             "<1a/>",                                          // name starting with a digit
             "<\xC3\xA9/>",                                    // non-ASCII name
             "< r/>",                                          // blank after "<"
             "<r / >",                                         // blank inside "/>"
             " <?xml version=\"1.0\"?><r/>",                   // declaration not first
             "<?xml version=\"1.0\" standalone=\"yes\"?><r/>", // other declaration
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>",
         }) {
        QTest::newRow(body) << QByteArray(body) << "gives up";
    }
    QTest::newRow("empty") << QByteArray() << "incomplete";
    QTest::newRow("white space only") << QByteArray(" \n") << "incomplete";
    QTest::newRow("cut in a tag") << QByteArray("<r><a x='1") << "incomplete";
    QTest::newRow("root not closed") << QByteArray("<r><a/>") << "incomplete";
    QTest::newRow("cut in the declaration") << QByteArray("<?xml vers") << "incomplete";
}

// Pieces of one to three bytes cut names, entities, the declaration, the byte order mark and
// every multi-byte character at each byte.
void TestPlainXmlScanner::scans() {
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7),
                                  std::max<qsizetype>(body.size(), 1)}) {
        QString got = scan(body, piece);
        QVERIFY2(got == expected, qPrintable(QString("pieces of %1: %2").arg(piece).arg(got)));
    }
}

QTEST_GUILESS_MAIN(TestPlainXmlScanner)
#include "tst_plain_xml_scanner.moc"
