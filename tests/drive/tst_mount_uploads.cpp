#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "drive/mount/rclone_control.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

// What a stop of rclone waits for: every change of the mounted sites, a file still being
// written included, and nothing that no mounted site can upload.
class TestMountUploads : public QObject {
    Q_OBJECT

private slots:
    void aFileStillBeingWrittenIsWaitedFor_data();
    void aFileStillBeingWrittenIsWaitedFor();
    void changesNoMountedSiteCanUploadNeverBlockAStop();
};

void TestMountUploads::aFileStillBeingWrittenIsWaitedFor_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("unmount one of two") << "unmountSite";
    QTest::newRow("unmount all") << "unmountAll";
    QTest::newRow("mount another site") << "mountSite";
}

void TestMountUploads::aFileStillBeingWrittenIsWaitedFor() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, change);
    MountWorld world;
    WebDavServer alpha("alpha.example", "tok-alpha");
    WebDavServer beta("beta.example", "tok-beta");
    QVERIFY(alpha.start() && beta.start());
    auto& service = DesktopMountService::instance();
    if (change == "unmountSite") {
        awaitTask(service.mountSites({siteOf("a", alpha), siteOf("b", beta)}));
    } else {
        awaitTask(service.mountSite(siteOf("a", alpha)));
    }
    // Another program writes a file through the mount, and takes its time before it closes it.
    const QString path = *service.localPathFor("a") + "/report.txt";
    QProcess writer;
    writer.start("sh", {"-c", "{ printf first; sleep 3; printf ' second'; } > \"$1\"", "sh", path});
    QVERIFY(writer.waitForStarted(10000));
    QVERIFY(waitUntil([&] { return readFile(path) == "first"; }));

    QString outcome;
    if (change == "unmountSite") {
        outcome = failureOf(service.unmountSite("a"));
    } else if (change == "unmountAll") {
        outcome = failureOf(service.unmountAll());
    } else {
        outcome = failureOf(service.mountSite(siteOf("b", beta)));
    }
    QCOMPARE(outcome, QString("(no failure)"));
    QVERIFY(writer.state() == QProcess::NotRunning || writer.waitForFinished(10000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);
    QCOMPARE(readFile(alpha.filePath("report.txt")), QByteArray("first second"));
}

void TestMountUploads::changesNoMountedSiteCanUploadNeverBlockAStop() {
    SKIP_WITHOUT_FUSE();
    MountWorld world(0.3);
    WebDavServer alpha("alpha.example", "tok-alpha");
    WebDavServer beta("beta.example", "tok-beta");
    QVERIFY(alpha.start() && beta.start());
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSites({siteOf("a", alpha), siteOf("b", beta)}));
    // A change of alpha that cannot leave the computer, and then the program and its rclone end
    // at once.
    QCOMPARE(QDir(*service.localPathFor("a")).entryList(QDir::Files), QStringList());
    alpha.stop();
    QVERIFY(writeFile(*service.localPathFor("a") + "/kept.txt", "only in the cache"));
    const QString kept = world.cache() + "/vfs/quelta/alpha.example/kept.txt";
    const QString keptMeta = world.cache() + "/vfsMeta/quelta/alpha.example/kept.txt";
    const auto keptInCache = [&] {
        return readFile(kept) == "only in the cache" &&
               QJsonDocument::fromJson(readFile(keptMeta)).object().value("Dirty").toBool();
    };
    QVERIFY(waitUntil(keptInCache));
    // rclone rewrites the record once more when the file is closed, then queues the upload; a
    // kill before that would leave the record half written (that case is the next test's).
    const std::optional<RcloneControl> control =
        RcloneControl::load(world.options.supportDir + "/remote-control.json");
    QVERIFY(control);
    QVERIFY(waitUntil([&] {
        const std::optional<QJsonObject> stats = awaitTask(control->call("vfs/stats", {}, 5s));
        const QJsonObject cache = stats ? stats->value("diskCache").toObject() : QJsonObject();
        return cache.value("uploadsQueued").toInteger() +
                   cache.value("uploadsInProgress").toInteger() >
               0;
    }));
    const qint64 pid = service.process()->processId();
    service.abandon();
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    QVERIFY(waitUntil([&] { return !MountTable::alive(pid); }));
    QProcess::execute("fusermount3", {"-u", "-z", world.options.mountFolders[0]});

    // The next start mounts beta alone: alpha is gone from the account.
    awaitTask(service.stopEarlierMount());
    awaitTask(service.mountSites({siteOf("b", beta)}));
    QVERIFY(writeFile(*service.localPathFor("b") + "/new.txt", "beta's change"));
    QCOMPARE(failureOf(service.unmountAll()), QString("(no failure)"));
    QCOMPARE(readFile(beta.filePath("new.txt")), QByteArray("beta's change"));
    QVERIFY(service.process() == nullptr);

    // alpha's change stays in the cache, marked as not on the server, and the user is told
    // where. (Looked at once rclone has ended: it rewrites the record while it runs.)
    awaitTask(service.awaitStopped());
    QVERIFY2(keptInCache(), readFile(keptMeta).constData());
    const std::optional<QString> notice = service.takeNotice();
    QVERIFY(notice);
    QCOMPARE(*notice, "Queste modifiche non sono arrivate al server e nessun sito montato puo` "
                      "inviarle: alpha.example/kept.txt. Restano in " +
                          world.cache() + "/vfs/quelta");
    QVERIFY(world.env.console.join('\n').contains(*notice));
    // Told once: the next stop that meets the same changes goes through and tells nothing new.
    QVERIFY(!service.takeNotice());
    awaitTask(service.mountSites({siteOf("b", beta)}));
    QCOMPARE(failureOf(service.unmountAll()), QString("(no failure)"));
    QVERIFY(!service.takeNotice());
    awaitTask(service.awaitStopped());
    QVERIFY2(keptInCache(), readFile(keptMeta).constData());
}

QTEST_GUILESS_MAIN(TestMountUploads)
#include "tst_mount_uploads.moc"
