// The built program on a private X server, as a user meets it: the main window appears with
// its title, place and size, gets its icon right after its first frame, and closing it ends the
// program with code 0.
#include "support/xvfb_display.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void closingTheWindowEndsTheProgramWithZero() {
        XvfbDisplay display;
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcess program;
        program.setProcessEnvironment(display.programEnvironment(home.path()));
        program.start(QStringLiteral(QUELTA_BINARY_DIR "/host/quelta-drovi"), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        const auto stop = qScopeGuard([&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });

        const auto window = display.waitForViewableWindow("Quelta Drovi", 60s);
        QVERIFY2(window, qPrintable("no window; the program wrote: " +
                                    QString::fromLocal8Bit(program.readAllStandardError())));
        QCOMPARE(display.geometry(*window), QRect(10, 10, 1280, 720));
        QTRY_VERIFY_WITH_TIMEOUT(!display.iconSizes(*window).isEmpty(), 10000);
        const QList<QSize> icons = display.iconSizes(*window);
        for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(icons.contains(QSize(side, side)), qPrintable(QString::number(side)));
        }
        QCOMPARE(program.state(), QProcess::Running);

        display.requestClose(*window);
        QVERIFY2(program.waitForFinished(30000),
                 "the program did not end after its window was closed");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!display.viewableWindow("Quelta Drovi"));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
