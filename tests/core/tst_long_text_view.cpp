// The read-only view of texts with very long lines: how lines are broken into rows for the
// display, and that what is copied is the text itself.
#include "core/ui/long_text_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QtTest>

namespace {
// The rows of the view, one text per block.
QStringList rows(const LongTextView& view) {
    QStringList list;
    for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
        list.append(block.text());
    }
    return list;
}

QString copied(LongTextView& view, int from, int to) {
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.copy();
    return QGuiApplication::clipboard()->text();
}

constexpr qsizetype row = LongTextView::rowLength;
} // namespace

class TestLongTextView : public QObject {
    Q_OBJECT
private slots:
    void longestLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("longest");
        QTest::newRow("empty") << "" << qsizetype(0);
        QTest::newRow("one line") << "abc" << qsizetype(3);
        QTest::newRow("the last is longest") << "a\nbb\nccc" << qsizetype(3);
        QTest::newRow("the first is longest") << "aaaa\nb\n" << qsizetype(4);
        QTest::newRow("line breaks only") << "\n\n" << qsizetype(0);
    }
    void longestLine() {
        QFETCH(QString, text);
        QFETCH(qsizetype, longest);
        QCOMPARE(LongTextView::longestLine(text), longest);
    }

    void rowsOfTheDisplay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("lengths");
        const QString full(row, u'x');
        QTest::newRow("short lines stay") << "a\n\nb\n" << QList<qsizetype>{1, 0, 1, 0};
        QTest::newRow("exactly a row") << full << QList<qsizetype>{row};
        QTest::newRow("a row and one") << full + u'y' << QList<qsizetype>{row, 1};
        QTest::newRow("two and a half rows, then a line")
            << full + full + QString(row / 2, u'z') + "\nend"
            << QList<qsizetype>{row, row, row / 2, 3};
        // The pair that would straddle the end of a row starts the next one.
        QTest::newRow("surrogate pair at the end of a row")
            << QString(row - 1, u'x') + QStringLiteral("\U0001F600") + u'y'
            << QList<qsizetype>{row - 1, 3};
    }
    void rowsOfTheDisplay() {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, lengths);
        LongTextView view(text);
        QVERIFY(view.isReadOnly());
        QCOMPARE(view.text(), text);
        QList<qsizetype> shown;
        for (const QString& r : rows(view)) {
            shown.append(r.size());
        }
        QCOMPARE(shown, lengths);
        QCOMPARE(rows(view).join(QString()), QString(text).remove(u'\n'));
    }

    void copyGivesTheTextItself() {
        const QString line = QString(row, u'a') + QString(row, u'b') + QStringLiteral("cc");
        const QString text = QStringLiteral("first\n") + line + QStringLiteral("\nlast");
        LongTextView view(text);
        const int total = view.document()->characterCount() - 1;
        QCOMPARE(copied(view, 0, total), text);
        // From inside the first line into the middle of the long one, across a break of the view.
        const int start = 2;
        const int inLong = 6 + int(row) + 10; // "first\n", a row of a, and a break
        QCOMPARE(copied(view, start, inLong + 1),
                 QStringLiteral("rst\n") + QString(row, u'a') + QString(10, u'b'));
        // Within one row.
        QCOMPARE(copied(view, 7, 9), QStringLiteral("aa"));
    }
};

QTEST_MAIN(TestLongTextView)
#include "tst_long_text_view.moc"
