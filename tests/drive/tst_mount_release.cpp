#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// True when the folder answers; a mount whose rclone is gone answers "Transport endpoint is not
// connected".
bool answers(const QString& folder) {
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0;
}

// Two sites, alpha.example and beta.example, mounted together from servers of their own.
struct TwoSites {
    MountWorld world;
    WebDavServer alpha{"alpha.example", "tok-alpha"};
    WebDavServer beta{"beta.example", "tok-beta"};
    WebDavServer gamma{"gamma.example", "tok-gamma"};
    bool mount() {
        if (!alpha.start() || !beta.start() || !gamma.start()) {
            return false;
        }
        writeFile(alpha.filePath("notes.txt"), "alpha's notes");
        awaitTask(
            DesktopMountService::instance().mountSites({siteOf("a", alpha), siteOf("b", beta)}));
        return DesktopMountService::instance().isMountedPage("a") &&
               DesktopMountService::instance().isMountedPage("b");
    }
};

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

// What the mount does with its folder when rclone is stopped for a change: a folder that a
// program still uses is never left dead, and the mount's path stays where it was.
class TestMountRelease : public QObject {
    Q_OBJECT

private slots:
    void aFileOpenInOneSiteKeepsTheMount_data();
    void aFileOpenInOneSiteKeepsTheMount();
    void aDeadFolderOfOursIsLifted_data();
    void aDeadFolderOfOursIsLifted();
    void theNextRcloneStartsOnceTheOldHasEnded_data();
    void theNextRcloneStartsOnceTheOldHasEnded();
};

void TestMountRelease::aFileOpenInOneSiteKeepsTheMount_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("workingFolder"); // held as a program's folder rather than a file
    QTest::newRow("unmount the other site") << "unmountSite" << false;
    QTest::newRow("mount a third site") << "mountSite" << false;
    QTest::newRow("unmount all") << "unmountAll" << false;
    QTest::newRow("a program working in the folder") << "unmountSite" << true;
}

void TestMountRelease::aFileOpenInOneSiteKeepsTheMount() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, change);
    QFETCH(bool, workingFolder);
    TwoSites sites;
    QVERIFY(sites.mount());
    auto& service = DesktopMountService::instance();
    const QString folder = *service.driveLetter();
    QCOMPARE(folder, sites.world.options.mountFolders[0]);
    const qint64 pid = service.process()->processId();
    const QString alphaFolder = *service.localPathFor("a");

    // Another program holds alpha's file open (or works in alpha's folder).
    QProcess holder;
    if (workingFolder) {
        holder.setWorkingDirectory(alphaFolder);
        holder.start("sleep", {"60"});
    } else {
        holder.start("sh", {"-c", "exec sleep 60 3<\"$1\"", "sh", alphaFolder + "/notes.txt"});
    }
    QVERIFY(holder.waitForStarted(10000));
    QVERIFY(waitUntil([&] {
        const QString fd = QStringLiteral("/proc/%1/%2").arg(holder.processId());
        return workingFolder ? QFileInfo(fd.arg("cwd")).symLinkTarget() == alphaFolder
                             : QFileInfo(fd.arg("fd/3")).symLinkTarget().startsWith(alphaFolder);
    }));
    const auto run = [&] {
        if (change == "unmountSite") {
            return failureOf(service.unmountSite("b"));
        }
        if (change == "mountSite") {
            return failureOf(service.mountSite(siteOf("c", sites.gamma)));
        }
        return failureOf(service.unmountAll());
    };
    QCOMPARE(run(), QString("Bad state: Un programma usa ancora file di alpha.example: il disco "
                            "resta montato finche` non li chiude"));
    // Nothing changed: the same rclone serves both sites where they were.
    QVERIFY(MountTable::alive(pid));
    QCOMPARE(service.process()->processId(), pid);
    QVERIFY(service.isMountedPage("a") && service.isMountedPage("b"));
    QVERIFY(!service.isMountedPage("c"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));
    QCOMPARE(readFile(alphaFolder + "/notes.txt"), QByteArray("alpha's notes"));
    QVERIFY(writeFile(*service.localPathFor("b") + "/still.txt", "the mount still works"));

    // Once the program lets go, the change goes through, on the same path.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(run(), QString("(no failure)"));
    QVERIFY(waitUntil([&] { return !MountTable::alive(pid); }));
    QCOMPARE(readFile(sites.beta.filePath("still.txt")), QByteArray("the mount still works"));
    if (change == "unmountAll") {
        QVERIFY(!MountTable::mountedOn(folder));
        return;
    }
    QCOMPARE(service.driveLetter(), folder);
    QVERIFY(answers(folder));
    QCOMPARE(readFile(*service.localPathFor("a") + "/notes.txt"), QByteArray("alpha's notes"));
}

void TestMountRelease::aDeadFolderOfOursIsLifted_data() {
    QTest::addColumn<bool>("ours");
    QTest::newRow("left by our rclone") << true;
    QTest::newRow("left by another program's rclone") << false;
}

void TestMountRelease::aDeadFolderOfOursIsLifted() {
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
    QVERIFY(!answers(first));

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

void TestMountRelease::theNextRcloneStartsOnceTheOldHasEnded_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("unmount one of two") << "unmountSite";
    QTest::newRow("mount a third site") << "mountSite";
}

void TestMountRelease::theNextRcloneStartsOnceTheOldHasEnded() {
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

QTEST_GUILESS_MAIN(TestMountRelease)
#include "tst_mount_release.moc"
