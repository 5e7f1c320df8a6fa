// A task started from a click: its failure is a console line, and an error message while the
// screen that started it is still on the stack; nothing is told of a task that succeeds.
#include "core/app_error.h"
#include "core/completer.h"
#include "core/ui/click_task.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "support/screen_window.h"
#include "support/test_env.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {
const QString failure = QStringLiteral("The drive did not answer");

// Fails (or ends) at once, or only once `waitFor` completes; sets `ended` as it ends.
QCoro::Task<void> step(bool fails, Completer<bool>* waitFor, bool* ended) {
    if (waitFor) {
        co_await waitFor->wait();
    }
    *ended = true;
    if (fails) {
        throw AppError(failure);
    }
}

// Where the screen is by the time the task ends.
enum class Screen { stays, leftTheStack, deleted };
} // namespace

Q_DECLARE_METATYPE(Screen)

class TestClickTask : public QObject {
    Q_OBJECT

private slots:
    void aFailureIsLoggedAndShownWhileTheScreenLives_data();
    void aFailureIsLoggedAndShownWhileTheScreenLives();
};

void TestClickTask::aFailureIsLoggedAndShownWhileTheScreenLives_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("afterAStep");
    QTest::addColumn<bool>("fromAButton");
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<bool>("shown");
    QTest::newRow("fails at once") << true << false << false << Screen::stays << true;
    QTest::newRow("fails after a step") << true << true << false << Screen::stays << true;
    QTest::newRow("started by a button on the screen")
        << true << true << true << Screen::stays << true;
    QTest::newRow("the screen left the stack meanwhile")
        << true << true << false << Screen::leftTheStack << false;
    QTest::newRow("the screen of the button left the stack")
        << true << true << true << Screen::leftTheStack << false;
    QTest::newRow("the screen is deleted meanwhile")
        << true << true << false << Screen::deleted << false;
    QTest::newRow("succeeds") << false << true << false << Screen::stays << false;
}

void TestClickTask::aFailureIsLoggedAndShownWhileTheScreenLives() {
    QFETCH(bool, fails);
    QFETCH(bool, afterAStep);
    QFETCH(bool, fromAButton);
    QFETCH(Screen, screen);
    QFETCH(bool, shown);
    TestEnv env;
    ScreenWindow window;
    window.show(new QWidget);
    QPointer<QWidget> page = new QWidget;
    auto* button = new QPushButton(QStringLiteral("Go"), page);
    window.show(page);
    QCOMPARE(window.navigator()->top(), page.data());

    Completer<bool> gate;
    bool ended = false;
    startClickTask(fromAButton ? button : page.data(),
                   step(fails, afterAStep ? &gate : nullptr, &ended));
    if (screen == Screen::leftTheStack) {
        QVERIFY(window.navigator()->pop());
        QVERIFY(!Navigator::isAlive(page));
    } else if (screen == Screen::deleted) {
        delete page;
    }
    gate.complete(true);
    // The launcher takes the failure as the task ends, in the same turn of the event loop.
    QTRY_VERIFY(ended);
    QCOMPARE(env.console,
             fails ? QStringList{QStringLiteral("Action failed: ") + failure} : QStringList());
    QCOMPARE(window.snack(), shown ? failure : QString());
}

QTEST_MAIN(TestClickTask)
#include "tst_click_task.moc"
