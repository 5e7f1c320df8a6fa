/*
 * Mounts one site and checks the remote-control record saved beside it. The record names the mount
 * folder as its target and can't be read by group or others. rclone answers core/pid with its own
 * process id when the record's key is used, and gives no answer when the key is changed. The key
 * shows neither on rclone's command line, which does carry the loopback port, nor in the htpasswd
 * file.
 */
#include "core/app_error.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "drive/desktop_mount_service.h"
#include "drive/mount/rclone_control.h"
#include "drive/webdav_service.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

// The mount's remote control: reachable only with its key, which no command line shows.

using namespace std::chrono_literals;
using TestFiles::readFile;

class TestDesktopMountRemoteControl : public QObject {
    Q_OBJECT

private slots:
    void remoteControlWantsItsKey();
};

void TestDesktopMountRemoteControl::remoteControlWantsItsKey() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    QVERIFY(alpha.mount());
    const MountWorld& world = alpha.world;
    auto& service = DesktopMountService::instance();
    const std::optional<RcloneControl> saved =
        RcloneControl::load(world.options.supportDir + "/remote-control.json");
    QVERIFY(saved);
    QCOMPARE(saved->target, *service.driveLetter());
    QCOMPARE(QFileInfo(world.options.supportDir + "/remote-control.json").permissions() &
                 (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // A five-second limit keeps the test from hanging when the control port never answers.
    const auto pid = awaitTask(saved->call("core/pid", {}, 5s));
    QVERIFY(pid);
    QCOMPARE(pid->value("pid").toInteger(), service.process()->processId());
    // The copy keeps the port and target; only the key differs, so a failed call points at the key
    // alone.
    RcloneControl stranger = *saved;
    stranger.key = "guessed";
    QVERIFY(!awaitTask(stranger.call("core/pid", {}, 5s)));
    // The key reaches rclone only as a hash, and never on its command line.
    const QByteArray cmdline =
        readFile(QStringLiteral("/proc/%1/cmdline").arg(service.process()->processId()));
    // The arguments in /proc/<pid>/cmdline are separated by NUL bytes, and the search runs over
    // all of them.
    QVERIFY(!cmdline.contains(saved->key.toUtf8()));
    QVERIFY(cmdline.contains("127.0.0.1:" + QByteArray::number(saved->port)));
    QVERIFY(!readFile(world.options.supportDir + "/remote-control.htpasswd")
                 .contains(saved->key.toUtf8()));
}

QTEST_GUILESS_MAIN(TestDesktopMountRemoteControl)
#include "tst_desktop_mount_remote_control.moc"
