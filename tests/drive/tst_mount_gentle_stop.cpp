#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"

#include <QProcess>
#include <QTest>

namespace {

// The mount tools of a platform that has no gentle way to end a process, as on Windows, where a
// console program without a console gets no close message, and where nothing lets go of the
// mount's folder before rclone ends; the mount itself is the Linux one.
class NoGentleStop : public LinuxMountTools {
public:
    using LinuxMountTools::LinuxMountTools;
    bool stop(QProcess&) override { return false; }
    QCoro::Task<bool> release(QString) override { co_return true; }
};

// How each watched rclone ended: killed, or on its own with its exit code.
struct Ends {
    QStringList seen;
    void watch(QProcess* process) {
        QObject::connect(process, &QProcess::finished,
                         [this](int code, QProcess::ExitStatus status) {
                             seen.append(status == QProcess::CrashExit
                                             ? QStringLiteral("killed")
                                             : QStringLiteral("ended with %1").arg(code));
                         });
    }
};

} // namespace

// Where the platform cannot ask rclone to end, the mount asks rclone itself through its remote
// control, and ends it outright only when it has not ended within a bound.
class TestMountGentleStop : public QObject {
    Q_OBJECT

private slots:
    void rcloneIsAskedToEnd();
};

void TestMountGentleStop::rcloneIsAskedToEnd() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    Registry::instance().setMountTools(std::make_unique<NoGentleStop>(world.options));
    WebDavServer alpha("alpha.example", "tok-alpha");
    WebDavServer beta("beta.example", "tok-beta");
    QVERIFY(alpha.start());
    QVERIFY(beta.start());
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", alpha)));
    const QString folder = *service.driveLetter();
    QVERIFY(TestFiles::writeFile(*service.localPathFor("a") + "/kept.txt", "written"));
    Ends ends;
    ends.watch(service.process());

    // A remount: the rclone of the old set ends before the next one starts.
    awaitTask(service.mountSite(siteOf("b", beta)));
    QCOMPARE(ends.seen, QStringList({"ended with 0"}));
    QCOMPARE(TestFiles::readFile(alpha.filePath("kept.txt")), QByteArray("written"));
    QCOMPARE(MountTable::rcloneMountsOf(world.config()).size(), 1);
    QCOMPARE(service.driveLetter(), folder);

    // Unmounting all: rclone ends and lifts its mount.
    ends.watch(service.process());
    awaitTask(service.unmountAll());
    awaitTask(service.awaitStopped());
    QCOMPARE(ends.seen, QStringList({"ended with 0", "ended with 0"}));
    QVERIFY(!MountTable::mountedOn(folder));
    // Its key file went too, once rclone had taken the request it was needed for.
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
    QVERIFY2(world.env.console.isEmpty(), qPrintable(world.env.console.join('\n')));
}

QTEST_GUILESS_MAIN(TestMountGentleStop)
#include "tst_mount_gentle_stop.moc"
