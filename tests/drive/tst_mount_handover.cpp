#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// Stands in for rclone where the test must see the order of the mount processes: the real
// rclone runs below it, and when asked to end it takes two seconds more to do so. Every start
// and every end is written to `events`.
QString slowToEndRclone(const QString& dir, const QString& events) {
    const QString path = dir + "/rclone";
    const QByteArray script = "#!/bin/bash\n"
                              "[ \"$1\" = mount ] || exec /usr/bin/rclone \"$@\"\n"
                              "echo \"start $$\" >> '" +
                              events.toUtf8() +
                              "'\n"
                              "finish() { sleep 2; kill -TERM $child 2>/dev/null; wait $child;\n"
                              "  echo \"end $$\" >> '" +
                              events.toUtf8() +
                              "'; exit 0; }\n"
                              "trap finish TERM\n"
                              "/usr/bin/rclone \"$@\" & child=$!\n"
                              "wait $child\n"
                              "finish\n";
    writeFile(path, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// The mount's folder between one rclone and the next: a folder left dead by our rclone is lifted,
// one left by another program is not, and the next rclone starts only once the old has ended.
class TestMountHandover : public QObject {
    Q_OBJECT

private slots:
    void aDeadFolderOfOursIsLifted_data();
    void aDeadFolderOfOursIsLifted();
    void theNextRcloneStartsOnceTheOldHasEnded_data();
    void theNextRcloneStartsOnceTheOldHasEnded();
};

void TestMountHandover::aDeadFolderOfOursIsLifted_data() {
    QTest::addColumn<bool>("ours");
    QTest::newRow("left by our rclone") << true;
    QTest::newRow("left by another program's rclone") << false;
}

void TestMountHandover::aDeadFolderOfOursIsLifted() {
    SKIP_WITHOUT_FUSE();
    QFETCH(bool, ours);
    MountWorld world;
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    writeFile(server.filePath("notes.txt"), "alpha's notes");
    auto& service = DesktopMountService::instance();
    const QString first = world.options.mountFolders[0];
    QProcess foreign;
    if (ours) {
        awaitTask(service.mountSite(siteOf("a", server)));
        QCOMPARE(service.driveLetter(), first);
        // The program and its rclone end at once, as when their process group is killed.
        const qint64 pid = service.process()->processId();
        service.abandon();
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY(waitUntil([&] { return !MountTable::alive(pid); }));
    } else {
        QTemporaryDir source;
        QDir().mkpath(first);
        foreign.start("rclone", {"mount", source.path(), first, "--config", "/dev/null"});
        QVERIFY(waitUntil([&] { return MountTable::mountedOn(first); }));
        foreign.kill();
        QVERIFY(foreign.waitForFinished(10000));
    }
    QVERIFY(MountTable::mountedOn(first));
    QVERIFY(!MountTable::answers(first));

    awaitTask(service.stopEarlierMount());
    awaitTask(service.mountSites({siteOf("a", server)}));
    if (ours) {
        QCOMPARE(service.driveLetter(), first);
        QCOMPARE(MountTable::points().count(first), 1);
    } else {
        // Not ours to lift: the mount goes to the next folder, and that one stays as it was.
        QCOMPARE(service.driveLetter(), world.options.mountFolders[1]);
        QVERIFY(MountTable::mountedOn(first));
        QProcess::execute("fusermount3", {"-u", "-z", first});
    }
    QCOMPARE(readFile(*service.localPathFor("a") + "/notes.txt"), QByteArray("alpha's notes"));
}

void TestMountHandover::theNextRcloneStartsOnceTheOldHasEnded_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("unmount one of two") << "unmountSite";
    QTest::newRow("mount a third site") << "mountSite";
}

void TestMountHandover::theNextRcloneStartsOnceTheOldHasEnded() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, change);
    TwoSites sites;
    const QString events = sites.world.root.filePath("events");
    sites.world.options.programDir = sites.world.root.filePath("program");
    slowToEndRclone(sites.world.options.programDir, events);
    sites.world.install();
    QVERIFY(sites.mount());
    auto& service = DesktopMountService::instance();
    QVERIFY(writeFile(*service.localPathFor("a") + "/written.txt", "written before the change"));
    if (change == "unmountSite") {
        awaitTask(service.unmountSite("b"));
    } else {
        awaitTask(service.mountSite(siteOf("c", sites.gamma)));
    }
    QCOMPARE(readFile(sites.alpha.filePath("written.txt")),
             QByteArray("written before the change"));
    QCOMPARE(readFile(*service.localPathFor("a") + "/notes.txt"), QByteArray("alpha's notes"));
    // Each mount process had ended before the next one started.
    const auto lines = [&] {
        return QString::fromUtf8(readFile(events)).split('\n', Qt::SkipEmptyParts);
    };
    QVERIFY(waitUntil([&] { return lines().size() >= 3; }));
    QVERIFY2(lines()[0].startsWith("start ") && lines()[1] == "end " + lines()[0].mid(6) &&
                 lines()[2].startsWith("start "),
             qPrintable(lines().join(" | ")));
}

QTEST_GUILESS_MAIN(TestMountHandover)
#include "tst_mount_handover.moc"
