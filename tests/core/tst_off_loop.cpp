// Work run off the event loop: its result and its error come back on the loop's thread, and
// the loop goes on meanwhile.
#include "core/app_error.h"
#include "core/off_loop.h"
#include "support/await_task.h"

#include <QSemaphore>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

class TestOffLoop : public QObject {
    Q_OBJECT
private slots:
    void resultComesBackWhileTheLoopGoesOn() {
        QSemaphore released;
        // Only the event loop can let the work go on: it does so from a timer.
        QTimer::singleShot(50ms, [&released] { released.release(); });
        const std::function<Qt::HANDLE()> work = [&released] {
            return released.tryAcquire(1, 20000) ? QThread::currentThreadId() : nullptr;
        };
        const Qt::HANDLE ranOn = awaitTask(offThread(work));
        QVERIFY(ranOn != nullptr);
        QVERIFY(ranOn != QThread::currentThreadId());
    }

    void errorIsRethrownHere() {
        const std::function<int()> work = []() -> int {
            throw AppError("refused");
        };
        try {
            awaitTask(offThread(work));
            QFAIL("no error");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), QStringLiteral("refused"));
        }
    }
};

QTEST_GUILESS_MAIN(TestOffLoop)
#include "tst_off_loop.moc"
