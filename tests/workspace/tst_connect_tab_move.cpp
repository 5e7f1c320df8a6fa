#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mounted_connect_tab.h"
#include "support/test_files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <set>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

// A move to another free domain, or a token rotation, while the site is mounted, with the real
// rclone mount over FUSE: each starts one new rclone, and a write into the site's old folder
// during a move fails where the program sees it and leaves nothing behind.
class TestConnectTabMove : public QObject {
    Q_OBJECT

private slots:
    void init() { _world.setUp(); }
    void cleanup() { _world.tearDown(); }
    void eachChangeStartsOneRclone_data();
    void eachChangeStartsOneRclone();
    void aWriteDuringAMoveFailsAndLocksNothing();

private:
    MountedConnectTab _world;
};

void TestConnectTabMove::eachChangeStartsOneRclone_data() {
    QTest::addColumn<bool>("move"); // else a rotation
    QTest::newRow("rotation") << false;
    QTest::newRow("move") << true;
}

void TestConnectTabMove::eachChangeStartsOneRclone() {
    QFETCH(bool, move);
    auto& mounts = DesktopMountService::instance();
    const QString config = _world.options.supportDir + QStringLiteral("/rclone.conf");
    const qint64 before = mounts.process()->processId();
    std::set<qint64> started;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const qint64 pid : MountTable::rcloneMountsOf(config)) {
            if (pid != before) {
                started.insert(pid);
            }
        }
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    if (move) {
        _world.confirmAction(_world.chip(QStringLiteral("queltasite.example")),
                             QStringLiteral("Move"));
        QTRY_VERIFY_WITH_TIMEOUT(!_world.window->snack().isEmpty(), 60000);
        QCOMPARE(_world.window->snack(),
                 QStringLiteral("Site moved to bottega.queltasite.example"));
    } else {
        _world.confirmAction(_world.tab->findChild<QPushButton*>("generateToken"),
                             QStringLiteral("Generate"));
        QTRY_VERIFY_WITH_TIMEOUT(!_world.window->snack().isEmpty(), 60000);
        QCOMPARE(_world.window->snack(), QStringLiteral("New token generated"));
    }
    qInfo("the %s took %lld ms", move ? "move" : "rotation", clock.elapsed());
    watch.stop();
    QCOMPARE(started.size(), std::size_t(1));
    QCOMPARE(*started.begin(), mounts.process()->processId());
}

void TestConnectTabMove::aWriteDuringAMoveFailsAndLocksNothing() {
    auto& mounts = DesktopMountService::instance();
    const QString old = *mounts.localPathFor("501");
    QVERIFY(writeFile(old + "/before.txt", "written before the move"));
    // Another program writes into the site's folder while the backend moves the site, before
    // the drive has changed.
    QProcess writer;
    _world.api->beforeMove([&] {
        writer.start(
            "sh", {"-c", "printf 'written during the move' > \"$1\"", "sh", old + "/during.txt"});
        writer.waitForFinished(20000);
    });
    _world.confirmAction(_world.chip(QStringLiteral("queltasite.example")), QStringLiteral("Move"));
    QTRY_VERIFY_WITH_TIMEOUT(!_world.window->snack().isEmpty(), 60000);
    QCOMPARE(_world.window->snack(), QStringLiteral("Site moved to bottega.queltasite.example"));
    QCOMPARE(writer.state(), QProcess::NotRunning);
    // The write failed where the program could see it, rather than staying behind for good.
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QVERIFY(writer.exitCode() != 0);
    QCOMPARE(readFile(_world.drive->filePath("before.txt")), QByteArray("written before the move"));
    const QString local = *mounts.localPathFor("501");
    QVERIFY2(local.endsWith(QStringLiteral("/bottega.queltasite.example")), qPrintable(local));
    QVERIFY(writeFile(local + "/after.txt", "written after the move"));

    // Nothing is left that keeps the mount from ending.
    awaitTask(mounts.unmountAll());
    QVERIFY(mounts.process() == nullptr);
    QCOMPARE(readFile(_world.drive->filePath("after.txt")), QByteArray("written after the move"));
}

QTEST_MAIN(TestConnectTabMove)
#include "tst_connect_tab_move.moc"
