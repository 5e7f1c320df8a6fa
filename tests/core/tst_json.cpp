/*
 * Checks the Json parser and writer in pairs. Round-trip rows parse text and expect the exact
 * written output. Reject rows expect JsonError from parsing. Plain-text rows parse, then render
 * with Json::plainText. Written output is compact, keeps object key order and keeps whole numbers
 * apart from reals.
 */
#include "core/json.h"

#include <QTest>

class TestJson : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void rejects_data();
    void rejects();
    void plainText_data();
    void plainText();
    void deepNestingFailsCleanly();
};

void TestJson::roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("key order kept") << R"({"z":1,"a":2,"m":[true,null]})"
                                    << R"({"z":1,"a":2,"m":[true,null]})";
    // Whole numbers and reals stay distinct: 4 is written as 4, but 4.0 and any exponent form are
    // reals, so 1e3 comes back as 1000.0.
    QTest::newRow("real keeps fraction") << "[4.0, 4, 4.5, 1e3, 0.5e-3]"
                                         << "[4.0,4,4.5,1000.0,0.0005]";
    QTest::newRow("blanks dropped") << " {\n\"a\" :\t\"b\" } "
                                    << R"({"a":"b"})";
    // Escapes are decoded on parse. On write the slash loses its escape, while the non-ASCII
    // character and the surrogate-paired emoji come out as raw characters.
    QTest::newRow("escapes") << R"(["\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"])"
                             << QString::fromUtf8("[\"\\\"\\\\/\\b\\f\\n\\r\\t\u00e9\U0001F600\"]");
    QTest::newRow("control written escaped") << R"(["\u0001"])"
                                             << R"(["\u0001"])";
    // Trace: a takes the first place and b the second, then the second a overwrites the value in
    // place, giving a=3 before b.
    QTest::newRow("duplicate key keeps first place, last value") << R"({"a":1,"b":2,"a":3})"
                                                                 << R"({"a":3,"b":2})";
    // One past the signed 64-bit maximum cannot be held as a whole number, so it becomes a double
    // and is written as its shortest decimal plus .0.
    QTest::newRow("huge whole number becomes real") << "9223372036854775808"
                                                    << "9223372036854776000.0";
    QTest::newRow("tiny real") << "0.0000001"
                               << "1e-7";
}

void TestJson::roundTrip() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(Json::write(Json::parse(text)), written);
}

void TestJson::rejects_data() {
    QTest::addColumn<QString>("text");
    for (const char* bad :
         {"",           " ",       "{",           "[1,]",        "{\"a\"}",     "{'a':1}",
          "01",         "1.",      ".5",          "+1",          "tru",         "nul",
          "\"abc",      "\"\\x\"", "\"\\u12\"",   "\"\\u+123\"", "[1] 2",       "NaN",
          "\"a\nb\"",   "<html>",  "\"\\u0x41\"", "\"\\u 041\"", "\"\\u041 \"", "\"\\u-041\"",
          "\"\\u00g1\""}) {
        QTest::newRow(bad) << QString::fromUtf8(bad);
    }
}

void TestJson::rejects() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(JsonError, Json::parse(text));
}

void TestJson::plainText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QTest::newRow("text") << R"("x y")"
                          << "x y";
    QTest::newRow("whole") << "42"
                           << "42";
    QTest::newRow("real") << "4.0"
                          << "4.0";
    QTest::newRow("truth") << "false"
                           << "false";
    QTest::newRow("null") << "null"
                          << "null";
    QTest::newRow("list") << R"(["a",1,null])"
                          << "[a, 1, null]";
    QTest::newRow("object in order") << R"({"b":"x","a":[1,{"c":true}]})"
                                     << "{b: x, a: [1, {c: true}]}";
}

void TestJson::plainText() {
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QCOMPARE(Json::plainText(Json::parse(text)), plain);
}

void TestJson::deepNestingFailsCleanly() {
    // Opening brackets only, never closed; parsing must end in a JsonError.
    const QString deep = QString(100000, u'[');
    QVERIFY_THROWS_EXCEPTION(JsonError, Json::parse(deep));
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
