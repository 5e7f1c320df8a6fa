// The built program on a private X server, as a user meets it: the main window appears with
// its title, place, size and icon, and closing it ends the program with code 0.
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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display.name());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("QT_SCALE_FACTOR");
        for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            environment.insert(folder, home.filePath(folder));
        }
        // Nothing is stored, so nothing should be asked of the backend; if it were, it stays
        // on a closed loopback port.
        environment.insert("QUELTA_API_BASE", "http://127.0.0.1:1");
        environment.insert("QUELTA_PROFILE_BASE", "http://127.0.0.1:1");
        program.setProcessEnvironment(environment);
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
