// The main window on a 144 DPI monitor (scale 1.5): placed and sized in logical pixels, which
// the toolkit paints as 1920 by 1080 device pixels; hidden until its first frame.
#include "core/app/host_window.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>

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
};

int main(int argc, char* argv[]) {
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_main_window.moc"
