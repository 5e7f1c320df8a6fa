// The built program on a private X server, as a user meets it: the main window appears with
// its title, place and size, gets its icon right after its first frame, and closing it ends the
// program with code 0. It runs once per user: a second start shows the first one's window and
// ends, also when the first one was killed before. Its guard lives in a folder of the user's
// alone, also without a runtime folder, and what another user planted there is not trusted.
#include "support/skip_or_fail.h"
#include "support/xvfb_display.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
const QString programPath = QStringLiteral(QUELTA_BINARY_DIR "/host/quelta-drovi");
const QString title = QStringLiteral("Quelta Drovi");

// A start of the program that is ended when the case ends, however it ends.
struct Started {
    QProcess process;
    explicit Started(const QProcessEnvironment& environment, const QString& folder = {}) {
        process.setProcessEnvironment(environment);
        if (!folder.isEmpty()) {
            process.setWorkingDirectory(folder);
        }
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

// The program's own folder for its guard when there is no runtime folder.
QString ownGuardFolder(const QProcessEnvironment& environment) {
    return environment.value("XDG_DATA_HOME") + "/Quelta/Quelta Drovi/run";
}

// The environment without a runtime folder, with a temporary folder of its own.
QProcessEnvironment withoutRuntimeFolder(QProcessEnvironment environment, const QString& home) {
    environment.remove("XDG_RUNTIME_DIR");
    QDir().mkpath(home + "/tmp");
    environment.insert("TMPDIR", home + "/tmp");
    return environment;
}

const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Another user's: "nobody" owns `path` from now on.
bool giveAway(const QString& path) {
    const passwd* nobody = getpwnam("nobody");
    return nobody &&
           lchown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// A program of another user that answers every start as the running program would, so that it
// ends.
struct PlantedAnswer {
    QLocalServer server;
    explicit PlantedAnswer(const QString& path) {
        QLocalServer::removeServer(path);
        server.listen(path);
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this] {
            while (QLocalSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("shown\n");
                    socket->flush();
                });
            }
        });
    }
};

enum class Planted { runtimeFolder, sharedTemporarySocket, ownFolder, ownSocketAndLock };
} // namespace

Q_DECLARE_METATYPE(Planted)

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
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
    }

    void withoutARuntimeFolderTheGuardIsTheProgramsOwn();
    void whatAnotherUserPlantedIsNotTrusted_data();
    void whatAnotherUserPlantedIsNotTrusted();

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

void TestProgram::withoutARuntimeFolderTheGuardIsTheProgramsOwn() {
    XvfbDisplay display;
    QVERIFY2(display.start(), qPrintable(display.errorString()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QProcessEnvironment environment =
        withoutRuntimeFolder(display.programEnvironment(home.path()), home.path());
    QDir().mkpath(home.filePath("a"));
    QDir().mkpath(home.filePath("b"));

    Started first(environment, home.filePath("a"));
    const auto window = display.waitForViewableWindow(title, 60s);
    QVERIFY2(window, qPrintable("no window; the program wrote: " + first.errors()));
    // Started from another folder, it still finds the first.
    Started second(environment, home.filePath("b"));
    QVERIFY2(second.process.waitForFinished(30000), "the second start did not end");
    QCOMPARE(second.process.exitCode(), 0);
    QCOMPARE(display.viewableWindows(title), QList<std::uint32_t>{*window});

    const QString own = ownGuardFolder(environment);
    QVERIFY(QFileInfo::exists(own + "/quelta-drovi"));
    QVERIFY(QFileInfo::exists(own + "/quelta-drovi.lock"));
    QCOMPARE(QFileInfo(own).permissions() & others, QFile::Permissions());
    // Nothing in the shared temporary folder, nothing where it was started.
    for (const QString& folder : {home.filePath("tmp"), home.filePath("a"), home.filePath("b")}) {
        QCOMPARE(QDir(folder).entryList({"quelta-drovi*"}, QDir::AllEntries | QDir::System),
                 QStringList());
    }
}

void TestProgram::whatAnotherUserPlantedIsNotTrusted_data() {
    QTest::addColumn<Planted>("planted");
    QTest::addColumn<bool>("runs");
    QTest::newRow("a runtime folder of another user") << Planted::runtimeFolder << true;
    QTest::newRow("a held lock and an answering socket in the shared temporary folder")
        << Planted::sharedTemporarySocket << true;
    QTest::newRow("the program's own folder made by another user") << Planted::ownFolder << false;
    QTest::newRow("a held lock and an answering socket of another user")
        << Planted::ownSocketAndLock << false;
}

void TestProgram::whatAnotherUserPlantedIsNotTrusted() {
    QFETCH(Planted, planted);
    QFETCH(bool, runs);
    SKIP_OR_FAIL_WITHOUT(geteuid() == 0, "planting another user's files takes root");
    XvfbDisplay display;
    QVERIFY2(display.start(), qPrintable(display.errorString()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = display.programEnvironment(home.path());
    const QString own = ownGuardFolder(environment);
    std::optional<PlantedAnswer> answer;
    std::optional<QLockFile> lock;
    QString startedIn;
    switch (planted) {
    case Planted::runtimeFolder:
        QVERIFY(giveAway(environment.value("XDG_RUNTIME_DIR")));
        break;
    case Planted::sharedTemporarySocket: {
        environment = withoutRuntimeFolder(environment, home.path());
        // The runtime folder a toolkit would fall back to is taken; in the shared folder the
        // program is started from, another user holds the bare names and answers.
        const QString tmp = environment.value("TMPDIR");
        const QString fallback =
            tmp + "/runtime-" + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        QVERIFY(QDir().mkpath(fallback));
        QVERIFY(giveAway(fallback));
        lock.emplace(tmp + "/quelta-drovi.lock");
        QVERIFY(lock->tryLock(0ms));
        QVERIFY(giveAway(tmp + "/quelta-drovi.lock"));
        answer.emplace(tmp + "/quelta-drovi");
        QVERIFY(giveAway(tmp + "/quelta-drovi"));
        startedIn = tmp;
        break;
    }
    case Planted::ownFolder:
        environment = withoutRuntimeFolder(environment, home.path());
        QVERIFY(QDir().mkpath(own));
        QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(giveAway(own));
        break;
    case Planted::ownSocketAndLock:
        environment = withoutRuntimeFolder(environment, home.path());
        QVERIFY(QDir().mkpath(own));
        QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        lock.emplace(own + "/quelta-drovi.lock");
        QVERIFY(lock->tryLock(0ms));
        QVERIFY(giveAway(own + "/quelta-drovi.lock"));
        answer.emplace(own + "/quelta-drovi");
        QVERIFY(giveAway(own + "/quelta-drovi"));
        break;
    }

    Started program(environment, startedIn);
    if (runs) {
        // The planted answer gets no chance: the program shows its own window.
        std::optional<std::uint32_t> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = display.viewableWindow(title)).has_value(), 60000);
        QCOMPARE(program.process.state(), QProcess::Running);
        QVERIFY(QFileInfo::exists(own + "/quelta-drovi"));
        QCOMPARE(QFileInfo(own + "/quelta-drovi").ownerId(), uint(geteuid()));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(program.process.state() == QProcess::NotRunning, 30000);
        QCOMPARE(program.process.exitCode(), 1);
        const QString said = QString::fromUtf8(program.process.readAllStandardOutput());
        QVERIFY2(said.contains("Quelta Drovi cannot make sure that it runs only once: "),
                 qPrintable(said));
        QVERIFY(!display.viewableWindow(title));
    }
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
