#include "workspace/screens/lazy_row_list.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QThread>

namespace {
// A row of a fixed height.
class Row : public QWidget {
public:
    explicit Row(int height) : _height(height) {}
    QSize sizeHint() const override { return {100, _height}; }

private:
    int _height;
};
} // namespace

// The lazy list on its own: which rows it builds when, and that what is seen stays put while
// rows are built and measured around it.
class TestLazyRowList : public QObject {
    Q_OBJECT

private slots:
    void rowsInViewAtOnceTheRestAhead();
    void buildingAheadKeepsToItsShare();
    void rowsMeasuredAboveTheViewDoNotMoveIt();
    void farRowsAreGivenBack();

private:
    // A list of `heights.size()` rows, 300 by 300 pixels, on screen.
    void open(QList<int> heights, std::chrono::milliseconds buildCost = {});
    int buildsOf(int row) const { return _builds.value(row); }

    std::unique_ptr<LazyRowList> _list;
    QHash<int, int> _builds;
};

void TestLazyRowList::open(QList<int> heights, std::chrono::milliseconds buildCost) {
    _builds.clear();
    _list = std::make_unique<LazyRowList>([this, heights, buildCost](int row, int) {
        ++_builds[row];
        if (buildCost.count() > 0) {
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() < buildCost.count()) {
            }
        }
        return new Row(heights[row]);
    });
    _list->setPadding(0);
    _list->setSpacing(0);
    _list->resize(300, 300);
    _list->show();
    _list->setRowCount(static_cast<int>(heights.size()));
}

void TestLazyRowList::rowsInViewAtOnceTheRestAhead() {
    open(QList<int>(100, 50));
    // Before any turn of the event loop: the six rows in view.
    QCOMPARE(_list->builtRows(), 6);
    for (int row = 0; row < 6; ++row) {
        QVERIFY(_list->rowWidget(row));
        QCOMPARE(_list->rowWidget(row)->geometry(),
                 QRect(0, row * 50, _list->viewport()->width(), 50));
    }
    // Then, between frames, the rows of the next two views, and no further.
    QTRY_COMPARE(_list->builtRows(), 13);
    QVERIFY(_list->rowWidget(12));
    QVERIFY(!_list->rowWidget(13));
    QTest::qWait(50);
    QCOMPARE(_list->builtRows(), 13);
    QCOMPARE(buildsOf(0), 1);
}

void TestLazyRowList::buildingAheadKeepsToItsShare() {
    // Rows that cost 3 ms each, more than one turn's share: each turn builds one of them.
    open(QList<int>(100, 50), std::chrono::milliseconds(3));
    int built = _list->builtRows();
    QCOMPARE(built, 6);
    for (int turn = 0; turn < 40 && built < 13; ++turn) {
        QCoreApplication::processEvents();
        const int now = _list->builtRows();
        QVERIFY2(now - built <= 1, qPrintable(QString::number(now - built)));
        built = now;
    }
    QCOMPARE(built, 13);
}

void TestLazyRowList::rowsMeasuredAboveTheViewDoNotMoveIt() {
    // Rows far taller than the list guesses before it has measured them.
    QList<int> heights(60, 40);
    for (int row = 0; row < 30; ++row) {
        heights[row] = 130;
    }
    open(heights);
    QTRY_VERIFY(_list->rowWidget(4));
    _list->verticalScrollBar()->setValue(_list->maximumScroll() / 2);
    QTRY_VERIFY(!_list->animating());
    // The topmost row in view and where it stands, before the rows above it are measured.
    int seen = -1;
    for (int row = 0; row < 60 && seen < 0; ++row) {
        QWidget* widget = _list->rowWidget(row);
        if (widget && widget->isVisible() && widget->geometry().bottom() >= 0 && widget->y() <= 0) {
            seen = row;
        }
    }
    QVERIFY(seen > 0);
    const int y = _list->rowWidget(seen)->y();
    const QPointer<QWidget> widget = _list->rowWidget(seen);
    QTRY_VERIFY(_list->rowWidget(seen - 1)); // built ahead, above the view
    QTest::qWait(50);
    QCOMPARE(_list->rowWidget(seen), widget.data());
    QCOMPARE(widget->y(), y);
}

void TestLazyRowList::farRowsAreGivenBack() {
    open(QList<int>(100, 50));
    QTRY_COMPARE(_list->builtRows(), 13);
    _list->verticalScrollBar()->setValue(_list->maximumScroll());
    QTRY_VERIFY(_list->rowWidget(99));
    QTRY_VERIFY(!_list->rowWidget(0));
    // The last view, the one above it and the next: no more than that.
    QTest::qWait(50);
    QVERIFY2(_list->builtRows() <= 19, qPrintable(QString::number(_list->builtRows())));
    QCOMPARE(_list->rowWidget(99)->geometry().bottom(), _list->viewport()->height() - 1);
}

QTEST_MAIN(TestLazyRowList)
#include "tst_lazy_row_list.moc"
