// Messages that wait their turn behind the visible one, beside those that replace it.
#include "core/ui/app_fonts.h"
#include "core/ui/snack.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

using namespace std::chrono_literals;

class TestSnackQueue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AppFonts::load()); }
    void init();
    void cleanup();

    void aQueuedMessageShowsAtOnceWhenNoneIsVisible();
    void aQueuedMessageWaitsForTheVisibleOne();
    void queuedMessagesFollowInOrder();
    void aReplacingMessageKeepsTheQueue();

private:
    // The texts shown, in the order they appeared.
    QStringList _shown;
    std::unique_ptr<QMainWindow> _window;
    ScaffoldMessenger* _messenger = nullptr;
};

void TestSnackQueue::init() {
    _window = std::make_unique<QMainWindow>();
    _window->resize(600, 400);
    _messenger = new ScaffoldMessenger(_window.get());
    _window->show();
    _shown.clear();
    connect(_messenger, &ScaffoldMessenger::snackShown, this,
            [this](SnackBar* snack) { _shown << snack->message(); });
}

void TestSnackQueue::cleanup() {
    _window.reset();
}

void TestSnackQueue::aQueuedMessageShowsAtOnceWhenNoneIsVisible() {
    _messenger->queueSnack(QStringLiteral("Secret token copied"),
                           SnackOptions().withDuration(2000ms));
    QVERIFY(_messenger->current());
    QCOMPARE(_messenger->current()->message(), QStringLiteral("Secret token copied"));
    QCOMPARE(_messenger->current()->duration(), 2000ms);
    QCOMPARE(_messenger->queued(), 0);
}

void TestSnackQueue::aQueuedMessageWaitsForTheVisibleOne() {
    showAppSnack(_window.get(), QStringLiteral("Site moved"), SnackOptions().withDuration(300ms));
    QPointer<SnackBar> first = _messenger->current();
    QElapsedTimer clock;
    clock.start();
    _messenger->queueSnack(QStringLiteral("Username copied"), SnackOptions().withDuration(300ms));
    QCOMPARE(_messenger->current(), first.data()); // not dismissed
    QVERIFY(first->isVisible());
    QTRY_COMPARE(_shown.size(), 2);
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!first || !first->isVisible());
    QPointer<SnackBar> second = _messenger->current();
    QCOMPARE(second->message(), QStringLiteral("Username copied"));
    QTest::qWait(200); // the follower stays its own full time
    QVERIFY(second && second->isVisible());
    QTRY_VERIFY(!_messenger->current());
}

void TestSnackQueue::queuedMessagesFollowInOrder() {
    for (const char* text : {"one", "two", "three"}) {
        _messenger->queueSnack(QString::fromLatin1(text), SnackOptions().withDuration(100ms));
    }
    QCOMPARE(_messenger->queued(), 2);
    QTRY_COMPARE(_shown, (QStringList{"one", "two", "three"}));
    QTRY_VERIFY(!_messenger->current());
}

void TestSnackQueue::aReplacingMessageKeepsTheQueue() {
    _messenger->showSnack(QStringLiteral("visible"), SnackOptions().withDuration(5000ms));
    _messenger->queueSnack(QStringLiteral("waiting"), SnackOptions().withDuration(100ms));
    showAppSnack(_window.get(), QStringLiteral("replacing"), SnackOptions().withDuration(150ms));
    // The replacing one shows at once; the waiting one comes after it, not in between.
    QCOMPARE(_shown, (QStringList{"visible", "replacing"}));
    QTRY_COMPARE(_shown, (QStringList{"visible", "replacing", "waiting"}));
}

QTEST_MAIN(TestSnackQueue)
#include "tst_snack_queue.moc"
