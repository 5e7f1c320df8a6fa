// Messages that wait their turn behind the visible one, beside those that replace it.
#include "core/ui/app_fonts.h"
#include "core/ui/snack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <algorithm>

using namespace std::chrono_literals;

class TestSnackQueue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(AppFonts::load());
        qApp->installEventFilter(this);
    }
    void init();
    void cleanup();

    void aQueuedMessageShowsAtOnceWhenNoneIsVisible();
    void aQueuedMessageWaitsForTheVisibleOne();
    void queuedMessagesFollowInOrder();
    void aReplacingMessageKeepsTheQueue();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The texts shown, in the order they appeared.
    QStringList _shown;
    // When each text appeared on the screen and when it left it, on _clock; how many other
    // messages were visible when one appeared, at most.
    QElapsedTimer _clock;
    QHash<QString, qint64> _shownAt;
    QHash<QString, qint64> _hiddenAt;
    qsizetype _overlap = 0;
    std::unique_ptr<QMainWindow> _window;
    ScaffoldMessenger* _messenger = nullptr;
};

void TestSnackQueue::init() {
    _window = std::make_unique<QMainWindow>();
    _window->resize(600, 400);
    _messenger = new ScaffoldMessenger(_window.get());
    _window->show();
    _shown.clear();
    _shownAt.clear();
    _hiddenAt.clear();
    _overlap = 0;
    _clock.start();
    connect(_messenger, &ScaffoldMessenger::snackShown, this,
            [this](SnackBar* snack) { _shown << snack->message(); });
}

bool TestSnackQueue::eventFilter(QObject* watched, QEvent* event) {
    auto* snack = qobject_cast<SnackBar*>(watched);
    if (snack && event->type() == QEvent::Show && _window) {
        const QString text = snack->message();
        _shownAt[text] = _clock.elapsed();
        const QList<SnackBar*> all = _window->findChildren<SnackBar*>();
        _overlap = std::max(_overlap, std::count_if(all.begin(), all.end(), [snack](SnackBar* s) {
                                return s != snack && s->isVisible();
                            }));
    } else if (snack && event->type() == QEvent::Hide && _window) {
        _hiddenAt[snack->message()] = _clock.elapsed();
    }
    return QObject::eventFilter(watched, event);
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
    _messenger->queueSnack(QStringLiteral("Username copied"), SnackOptions().withDuration(300ms));
    QCOMPARE(_messenger->current(), first.data()); // not dismissed
    QVERIFY(first->isVisible());
    QTRY_VERIFY(!_messenger->current());
    QCOMPARE(_shown, (QStringList{"Site moved", "Username copied"}));
    QCOMPARE(_overlap, 0);
    // The follower shows once the first one has gone, and then stays its own full time, not what
    // was left of it. A time counts from the moment its message is on the screen; timers may
    // fire up to 5% early.
    const auto spanOf = [this](const QString& text) {
        return _hiddenAt.value(text, -1) - _shownAt.value(text);
    };
    QVERIFY2(spanOf("Site moved") >= 284, qPrintable(QString::number(spanOf("Site moved"))));
    QVERIFY(_shownAt.value("Username copied") >= _hiddenAt.value("Site moved"));
    QVERIFY2(spanOf("Username copied") >= 284,
             qPrintable(QString::number(spanOf("Username copied"))));
}

void TestSnackQueue::queuedMessagesFollowInOrder() {
    for (const char* text : {"one", "two", "three"}) {
        _messenger->queueSnack(QString::fromLatin1(text), SnackOptions().withDuration(100ms));
    }
    QCOMPARE(_messenger->queued(), 2);
    QTRY_COMPARE(_shown, (QStringList{"one", "two", "three"}));
    QTRY_VERIFY(!_messenger->current());
    QCOMPARE(_overlap, 0);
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
