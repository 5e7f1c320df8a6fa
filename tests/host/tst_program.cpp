// The built program on a private X server, as a user meets it: the main window appears with
// its title, place and size, gets its icon right after its first frame, and closing it ends the
// program with code 0. It runs once per user: a second start shows the first one's window and
// ends, also when the first one was killed before.
#include "support/xvfb_display.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QString programPath = QStringLiteral(QUELTA_BINARY_DIR "/host/quelta-drovi");
const QString title = QStringLiteral("Quelta Drovi");

// A start of the program that is ended when the case ends, however it ends.
struct Started {
    QProcess process;
    explicit Started(const QProcessEnvironment& environment) {
        process.setProcessEnvironment(environment);
        process.start(programPath, {});
    }
    ~Started() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QString errors() { return QString::fromLocal8Bit(process.readAllStandardError()); }
};
} // namespace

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
        program.start(programPath, {});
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

    void aSecondStartShowsTheFirstAndEnds() {
        XvfbDisplay display;
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment environment = display.programEnvironment(home.path());

        Started first(environment);
        QVERIFY2(first.process.waitForStarted(), qPrintable(first.process.errorString()));
        const auto window = display.waitForViewableWindow(title, 60s);
        QVERIFY2(window, qPrintable("no window; the program wrote: " + first.errors()));
        // Another program's window lies over it.
        const std::uint32_t cover = display.mapCover(display.geometry(*window));
        QTRY_VERIFY(display.isAbove(cover, *window));

        Started second(environment);
        QVERIFY2(second.process.waitForFinished(30000), "the second start did not end");
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(display.isAbove(*window, cover), 10000);
        QCOMPARE(display.viewableWindows(title), QList<std::uint32_t>{*window});
        QCOMPARE(first.process.state(), QProcess::Running);

        // The socket it listens on is the user's alone.
        const QFileInfo socket(environment.value("XDG_RUNTIME_DIR") + "/quelta-drovi");
        QVERIFY(socket.exists());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
    }

    void aStartAfterAKilledOneRuns() {
        XvfbDisplay display;
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment environment = display.programEnvironment(home.path());
        const QString runtime = environment.value("XDG_RUNTIME_DIR");
        {
            Started killed(environment);
            QVERIFY(display.waitForViewableWindow(title, 60s));
            killed.process.kill();
            QVERIFY(killed.process.waitForFinished());
        }
        // What it held is still there: nothing closed it.
        QVERIFY(QFileInfo::exists(runtime + "/quelta-drovi"));
        QVERIFY(QFileInfo::exists(runtime + "/quelta-drovi.lock"));
        QTRY_VERIFY(!display.viewableWindow(title));

        Started next(environment);
        QVERIFY(next.process.waitForStarted());
        const auto window = display.waitForViewableWindow(title, 60s);
        QVERIFY2(window, qPrintable("no window; the program wrote: " + next.errors()));
        QCOMPARE(next.process.state(), QProcess::Running);
        // And it is the one that later starts hand over to.
        Started later(environment);
        QVERIFY(later.process.waitForFinished(30000));
        QCOMPARE(later.process.exitCode(), 0);
        QCOMPARE(display.viewableWindows(title), QList<std::uint32_t>{*window});
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
