/*
 * Checks that EditableText turns file bytes into the text an editor shows, and back again, without
 * changing what the user did not touch. decode refuses anything that is not valid UTF-8, and
 * text() gives one LF for each line ending of any kind, with the byte order mark held apart.
 * encode gives back the exact bytes for unchanged text. For edited text it keeps the mark and each
 * surviving line's own ending, gives new breaks the file's style, and writes bytes that read back
 * as the edited text.
 */
#include "workspace/editable_text.h"

#include <QtTest>

class TestEditableText : public QObject {
    Q_OBJECT
private slots:
    void unchangedTextGivesTheSameBytes_data();
    void unchangedTextGivesTheSameBytes();
    void invalidUtf8IsRefused_data();
    void invalidUtf8IsRefused();
    void editsKeepTheFileStyle_data();
    void editsKeepTheFileStyle();
    void theEditorSeesOneBreakPerLineEnding();
};

void TestEditableText::unchangedTextGivesTheSameBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    // An empty file still decodes, and encodes back to no bytes.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("lf") << QByteArray("a\nb\n");
    QTest::newRow("crlf") << QByteArray("<p>\r\n  x\r\n</p>\r\n");
    QTest::newRow("lone cr") << QByteArray("a\rb\rc");
    // Every kind of ending in one file, with a blank CRLF line at the end; each must come back in
    // its own place.
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd\r\n\r\n");
    QTest::newRow("no final break") << QByteArray("one\r\ntwo");
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBFhello\r\n");
    QTest::newRow("only a bom") << QByteArray("\xEF\xBB\xBF");
    // Only the first mark is set apart. The second stays in the text as U+FEFF, as the edit row
    // with a typed U+FEFF shows when it is read back.
    QTest::newRow("two boms") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx");
    QTest::newRow("nbsp") << QByteArray("a\xC2\xA0"
                                        "b\n");
    QTest::newRow("line and paragraph separators") << QByteArray("a\xE2\x80\xA8"
                                                                 "b\xE2\x80\xA9"
                                                                 "c\n");
    QTest::newRow("cr before separator") << QByteArray("a\r\xE2\x80\xA8"
                                                       "b");
    QTest::newRow("non-ascii") << QByteArray("Grüße 日本 🎉\n");
    // The length is given because the literal holds a NUL, where the length would otherwise stop.
    QTest::newRow("nul and tab") << QByteArray("a\0b\tc", 5);
}

void TestEditableText::unchangedTextGivesTheSameBytes() {
    QFETCH(QByteArray, bytes);
    const auto file = EditableText::decode(bytes);
    QVERIFY(file);
    // Encoding the untouched text must give back the input byte for byte.
    QCOMPARE(file->encode(file->text()), bytes);
}

void TestEditableText::invalidUtf8IsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("latin-1 byte") << QByteArray("caf\xE9");
    QTest::newRow("cut sequence at end") << QByteArray("ab\xE2\x82");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
    QTest::newRow("png header") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
}

void TestEditableText::invalidUtf8IsRefused() {
    QFETCH(QByteArray, bytes);
    // Decoding fails outright rather than giving a lossy text.
    QVERIFY(!EditableText::decode(bytes));
}

void TestEditableText::editsKeepTheFileStyle_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("crlf line added")
        << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nx\nb\n") << QByteArray("a\r\nx\r\nb\r\n");
    QTest::newRow("cr file edited")
        << QByteArray("a\rb") << QStringLiteral("a\nB") << QByteArray("a\rB");
    // The added blank line after the kept CR also ends in CR. An LF there would join the CR into
    // one CRLF and read back as one break, not two.
    QTest::newRow("enter after a kept lone cr")
        << QByteArray("\nba\r") << QStringLiteral("\nba\n\n") << QByteArray("\nba\r\r");
    // The emptied third line cannot keep its LF: after q's CR it would read as CRLF and lose a
    // line, so it is written as CR.
    QTest::newRow("line emptied between a lone cr and an lf")
        << QByteArray("p\rq\rr\n") << QStringLiteral("p\nq\n\n") << QByteArray("p\rq\r\r");
    // The same rule applies here: a\r followed by the emptied line's LF would read as one CRLF, so
    // the blank line ends in CR while c keeps its LF.
    QTest::newRow("lf line emptied after a lone cr")
        << QByteArray("a\rb\nc\n") << QStringLiteral("a\n\nc\n") << QByteArray("a\r\rc\n");
    // A typed leading U+FEFF is written after a mark of its own, so reading it back strips the
    // mark and keeps the character.
    QTest::newRow("leading U+FEFF typed without a mark")
        << QByteArray("a") << QStringLiteral("\uFEFFa")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                      "a");
    QTest::newRow("bom kept on edit") << QByteArray("\xEF\xBB\xBF"
                                                    "a\n")
                                      << QStringLiteral("ab\n")
                                      << QByteArray("\xEF\xBB\xBF"
                                                    "ab\n");
    // The edited line, b turned into B, keeps its CRLF, and both separators stay separators
    // instead of taking the file's style.
    QTest::newRow("separators outside the edit kept") << QByteArray("a\xE2\x80\xA8"
                                                                    "b\r\nc\xE2\x80\xA9"
                                                                    "d")
                                                      << QStringLiteral("a\nB\nc\nd")
                                                      << QByteArray("a\xE2\x80\xA8"
                                                                    "B\r\nc\xE2\x80\xA9"
                                                                    "d");
    QTest::newRow("edit at the top keeps the endings below")
        << QByteArray("a\nb\r\nc\rd") << QStringLiteral("new\na\nb\nc\nd")
        << QByteArray("new\na\nb\r\nc\rd");
    // Two CRLF against one LF: c keeps its LF, the new break after d takes CRLF, and e gets no
    // ending because the text ends there.
    QTest::newRow("mostly crlf file takes crlf")
        << QByteArray("a\r\nb\r\nc\n") << QStringLiteral("a\nb\nc\nd\ne")
        << QByteArray("a\r\nb\r\nc\nd\r\ne");
    // With no ending in the file to follow, a new break is written as LF.
    QTest::newRow("single line gets lf")
        << QByteArray("x") << QStringLiteral("x\ny") << QByteArray("x\ny");
    QTest::newRow("nbsp typed stays")
        << QByteArray("a\n") << QStringLiteral("a\u00A0\n") << QByteArray("a\xC2\xA0\n");
    // Emptying the text writes no bytes at all.
    QTest::newRow("all removed") << QByteArray("a\r\nb\r\n") << QString() << QByteArray();
}

void TestEditableText::editsKeepTheFileStyle() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, edited);
    QFETCH(QByteArray, expected);
    const auto file = EditableText::decode(bytes);
    QVERIFY(file);
    QCOMPARE(file->encode(edited), expected);
    // What was written reads back as the text that was edited.
    const auto reread = EditableText::decode(expected);
    QVERIFY(reread);
    QCOMPARE(reread->text(), edited);
}

// CRLF, lone CR and U+2028 each become a single LF, and the mark is reported by hasByteOrderMark
// instead of appearing in the text.
void TestEditableText::theEditorSeesOneBreakPerLineEnding() {
    const auto file = EditableText::decode(QByteArray("\xEF\xBB\xBF"
                                                      "a\r\nb\rc\xE2\x80\xA8"
                                                      "d"));
    QVERIFY(file);
    QCOMPARE(file->text(), QStringLiteral("a\nb\nc\nd"));
    QVERIFY(file->hasByteOrderMark());
    QCOMPARE(file->lineEnding(), QStringLiteral("\r\n"));
}

QTEST_GUILESS_MAIN(TestEditableText)
#include "tst_editable_text.moc"
