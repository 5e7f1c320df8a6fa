#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_leftovers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// A mount test killed half-way, as CTest kills one at its time limit: once the next test
// program notes what it starts, or the run's cleanup lifts what is left, nothing of it remains:
// no mount, no process, no credential file.
class TestKilledMountTest : public QObject {
    Q_OBJECT

private slots:
    void nothingOfItRemains();
};

void TestKilledMountTest::nothingOfItRemains() {
    SKIP_WITHOUT_FUSE();
    QProcess killed;
    killed.start(QUELTA_BINARY_DIR "/tests/killed_mid_mount", QStringList());
    QVERIFY(killed.waitForStarted(10000));
    const qint64 pid = killed.processId();
    QStringList printed;
    while (printed.size() < 4 && killed.waitForReadyRead(60000)) {
        while (killed.canReadLine()) {
            printed.append(QString::fromUtf8(killed.readLine()).trimmed());
        }
    }
    QVERIFY2(printed.size() == 4, killed.readAllStandardError().constData());
    const QString world = printed[0];
    const QString folder = printed[1];
    const qint64 rclone = printed[2].toLongLong();
    const QString drive = printed[3];
    const QString support = world + "/config/Quelta Drovi";
    QVERIFY(MountTable::mountedOn(folder));
    QVERIFY(MountTable::alive(rclone));
    QVERIFY(QFile::exists(support + "/rclone.conf"));
    QVERIFY(QFile::exists(support + "/remote-control.json"));
    killed.kill();
    QVERIFY(killed.waitForFinished(10000));
    // Killed, it could undo nothing itself.
    QVERIFY(MountTable::alive(rclone));
    QVERIFY(MountTable::mountedOn(folder));

    const QStringList done = TestLeftovers::liftAbandoned();
    QVERIFY2(done.contains(QStringLiteral("lifted the mount on %1").arg(folder)),
             qPrintable(done.join('\n')));
    QVERIFY(!MountTable::alive(rclone));
    QVERIFY(MountTable::rcloneMountsOf(support + "/rclone.conf").isEmpty());
    QVERIFY(!MountTable::mountedOn(folder));
    QVERIFY(!QFileInfo::exists(world));
    QVERIFY(!QFileInfo::exists(drive));
    // Nor any other temporary folder of it: the drive's own work folder, its settings.
    QCOMPARE(QDir(QDir::tempPath()).entryList({"killed_mid_mount-*"}, QDir::Dirs), QStringList());
    QCOMPARE(QDir(TestLeftovers::folder()).entryList({QStringLiteral("%1-*").arg(pid)}),
             QStringList());
}

QTEST_GUILESS_MAIN(TestKilledMountTest)
#include "tst_killed_mount_test.moc"
