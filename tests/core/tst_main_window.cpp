// The main window on a 144 DPI monitor (scale 1.5): placed and sized in logical pixels, which
// the toolkit paints as 1920 by 1080 device pixels; hidden until its first frame. Then the
// program's run in it: its end code when the window is closed or cannot be made.
#include "app/host_window.h"
#include "core/registry.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "support/test_env.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {
// A window whose own start inside it fails, as when the screens cannot be made.
class FailingHostWindow : public HostWindow {
protected:
    bool onWindowCreated() override { return false; }
};
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void scaledForTheMonitorAndShownAtTheFirstFrame() {
        HostWindow window;
        QVERIFY(window.createHostWindow("Quelta Drovi", {10, 10}, {1280, 720}));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.windowTitle(), QString("Quelta Drovi"));
        QCOMPARE(window.geometry(), QRect(10, 10, 1280, 720));
        QCOMPARE(window.devicePixelRatioF(), 1.5);
        QCOMPARE(window.windowHandle()->devicePixelRatio(), 1.5);

        window.setContent(new QLabel("first frame"));
        QVERIFY(!window.isVisible()); // not before a frame is painted
        QTRY_VERIFY(window.firstFrameShown());
        QVERIFY(window.isVisible());
        QCOMPARE(window.geometry().size(), QSize(1280, 720));
        // What is painted has the monitor's pixels: 1920 by 1080.
        QCOMPARE(window.grab().size(), QSize(1920, 1080));
    }

    // The window tells once that its first frame is painted: after it was shown, once the
    // content has been painted on screen, and never again for later frames.
    void firstFramePaintedOnceAfterTheFrame() {
        HostWindow window;
        QVERIFY(window.createHostWindow("Quelta Drovi", {10, 10}, {1280, 720}));
        auto* content = new QLabel("first frame");
        content->installEventFilter(this);
        _paints = 0;
        int paintsWhenShown = -1;
        QList<int> paintsWhenPainted;
        connect(&window, &HostWindow::shownOnFirstFrame, &window,
                [&] { paintsWhenShown = _paints; });
        connect(&window, &HostWindow::firstFramePainted, &window,
                [&] { paintsWhenPainted << _paints; });
        window.setContent(content);
        QTRY_COMPARE(paintsWhenPainted.size(), 1);
        QVERIFY(paintsWhenShown >= 0);
        QVERIFY2(paintsWhenPainted.first() > paintsWhenShown,
                 qPrintable(QStringLiteral("%1 paints when shown, %2 when painted")
                                .arg(paintsWhenShown)
                                .arg(paintsWhenPainted.first())));

        const int paintsBefore = _paints;
        content->repaint();
        QCOMPARE(_paints, paintsBefore + 1);
        QTest::qWait(50);
        QCOMPARE(paintsWhenPainted.size(), 1);
    }

    void runEndsWithOneWhenTheWindowCannotBeMade() {
        TestEnv env;
        useLaunchAtLogin();
        FailingHostWindow window;
        int decorated = 0;
        const int code = runHostWindow(window, {}, [&](QMainWindow&) { ++decorated; });
        QCOMPARE(code, 1);
        QCOMPARE(decorated, 0);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.firstFrameShown());
        QCOMPARE(window.centralWidget(), nullptr); // start-up never ran
        QVERIFY(env.console.isEmpty());
    }

    void runEndsWithZeroWhenTheWindowIsClosed() {
        TestEnv env;
        useLaunchAtLogin();
        HostWindow window;
        QMainWindow* decorated = nullptr;
        bool visibleWhenDecorated = true;
        connect(&window, &HostWindow::shownOnFirstFrame, &window,
                [&window] { QTimer::singleShot(0, &window, &QWidget::close); });
        // Should the loop not end, a second timer ends it with a code the test rejects.
        QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(99); });
        const int code = runHostWindow(window, {QByteArray("--flag")}, [&](QMainWindow& made) {
            decorated = &made;
            visibleWhenDecorated = made.isVisible();
        });
        QCOMPARE(code, 0);
        QCOMPARE(decorated, &window);
        QVERIFY(!visibleWhenDecorated);
        QVERIFY(window.firstFrameShown());
        QVERIFY(window.centralWidget() != nullptr); // the root of the screens was shown in it
        QCOMPARE(window.windowTitle(), QString("Quelta Drovi"));
        QCOMPARE(window.geometry(), QRect(10, 10, 1280, 720));
        QVERIFY(!window.isVisible());
    }

protected:
    // Counts the content's paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++_paints;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int _paints = 0;

    void useLaunchAtLogin() {
        qputenv("XDG_CONFIG_HOME", _config.path().toLocal8Bit());
        Registry::instance().setLaunchAtLogin(std::make_unique<XdgLaunchAtLogin>());
    }

    QTemporaryDir _config;
};

int main(int argc, char* argv[]) {
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_main_window.moc"
