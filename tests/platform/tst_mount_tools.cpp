/*
 * Checks how mount places and programs are chosen, first through the pure MountPointChoice
 * functions fed with lists, tables and existence tests, then through LinuxMountTools. For each
 * LinuxMountTools case, optionsIn points every place the tools look into the case's own temporary
 * folder, and writeProgram and the cases fill that folder with programs, a fuse device, a mount
 * table or an opener script. A few cases use the real system instead: the real mount table, the
 * tools' default options, and live process ids.
 */
#include "platform/linux/linux_mount_tools.h"
#include "platform/mount_point_choice.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The mount tools' choices: Windows' rclone search with injected existence tests,
// and the Linux form against folders, mount tables and programs made for each case.
class TestMountTools : public QObject {
    Q_OBJECT

private slots:
    void freeFolder_data();
    void freeFolder();
    void windowsRcloneSearch_data();
    void windowsRcloneSearch();
    void whereOutput_data();
    void whereOutput();
    void mountTable();
    void linuxRclonePath_data();
    void linuxRclonePath();
    void linuxFuseTest_data();
    void linuxFuseTest();
    void linuxMountFolderChoice();
    void linuxRealMountTable();
    void linuxReveal_data();
    void linuxReveal();
    void linuxProcessRunning();
};

// Each row names the folders already taken; the expected folder is the first candidate, in
// candidate order, that is not taken, and empty when all three are. In "second served only", /h/Q
// is free, so it wins although /h/Q 2 is taken.
void TestMountTools::freeFolder_data() {
    QTest::addColumn<QStringList>("mountPoints");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing mounted") << QStringList{} << "/h/Q";
    QTest::newRow("first still served") << QStringList{"/h/Q"} << "/h/Q 2";
    QTest::newRow("first two served") << QStringList{"/h/Q", "/h/Q 2"} << "/h/Q 3";
    QTest::newRow("second served only") << QStringList{"/h/Q 2"} << "/h/Q";
    QTest::newRow("all served") << QStringList{"/h/Q", "/h/Q 2", "/h/Q 3"} << QString();
}

void TestMountTools::freeFolder() {
    QFETCH(QStringList, mountPoints);
    QFETCH(QString, expected);
    const QStringList candidates{"/h/Q", "/h/Q 2", "/h/Q 3"};
    // The lambda answers whether a folder is taken; firstFreeFolder returns the first candidate
    // for which it answers false.
    const std::optional<QString> folder = MountPointChoice::firstFreeFolder(
        candidates, [&](const QString& f) { return mountPoints.contains(f); });
    // An empty expected stands for no folder at all, so whether there is a value is checked apart
    // from its text.
    QCOMPARE(folder.has_value(), !expected.isEmpty());
    QCOMPARE(folder.value_or(QString()), expected);
}

// Each row holds a higher-ranked file together with a lower-ranked one, so the expected file fixes
// the order: Resources, beside the program, /opt/homebrew/bin, /usr/local/bin, /usr/bin.
// C:/rclone.exe is in no candidate place, so "none" finds nothing.
void TestMountTools::windowsRcloneSearch_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    const QString resources = "C:/Apps/Quelta/Resources/rclone.exe";
    const QString beside = "C:/Apps/Quelta/bin/rclone.exe";
    QTest::newRow("resources first") << QStringList{beside, resources} << resources;
    QTest::newRow("beside the program") << QStringList{beside, "/usr/bin/rclone.exe"} << beside;
    QTest::newRow("homebrew") << QStringList{"/opt/homebrew/bin/rclone.exe", "/usr/bin/rclone.exe"}
                              << "/opt/homebrew/bin/rclone.exe";
    QTest::newRow("usr local") << QStringList{"/usr/local/bin/rclone.exe", "/usr/bin/rclone.exe"}
                               << "/usr/local/bin/rclone.exe";
    QTest::newRow("usr bin") << QStringList{"/usr/bin/rclone.exe"} << "/usr/bin/rclone.exe";
    QTest::newRow("none") << QStringList{"C:/rclone.exe"} << QString();
}

void TestMountTools::windowsRcloneSearch() {
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    // The Resources place is derived from the program's path, one level above its bin folder, as
    // the first row shows.
    const QStringList candidates =
        MountPointChoice::windowsRcloneCandidates("C:/Apps/Quelta/bin/quelta-drovi.exe");
    QCOMPARE(candidates.size(), 5);
    const auto found = MountPointChoice::firstMatching(
        candidates, [&](const QString& path) { return files.contains(path); });
    QCOMPARE(found.value_or(QString()), expected);
}

// The first line with any text wins, trimmed of spaces; both \r\n and bare \r end a line, and
// output with no such line gives nothing.
void TestMountTools::whereOutput_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one line") << "C:\\Tools\\rclone.exe\r\n"
                              << "C:\\Tools\\rclone.exe";
    QTest::newRow("blank lines first")
        << "\r\n   \r\n  C:\\A\\rclone.exe  \r\nC:\\B\\rclone.exe\r\n"
        << "C:\\A\\rclone.exe";
    QTest::newRow("bare carriage returns") << "\r\rC:\\A\\rclone.exe\r"
                                           << "C:\\A\\rclone.exe";
    QTest::newRow("only blanks") << " \r\n\t\r\n" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestMountTools::whereOutput() {
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QCOMPARE(MountPointChoice::firstNonBlankLine(output).value_or(QString()), expected);
}

// Mount table lines as the kernel writes them: the fifth field is the mount point, with \040, \134
// and \011 standing for space, backslash and tab. The type and source follow a lone "-", after a
// number of optional fields that varies.
void TestMountTools::mountTable() {
    const QByteArray table =
        "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "45 22 0:40 / /home/ann/Quelta\\040Drovi rw,nosuid - fuse.rclone Quelta\\040Drovi rw\n"
        "46 22 0:41 / /home/ann/back\\134slash\\011tab rw - tmpfs none rw\n"
        "47 22 0:42 / /home/ann/two\\040fields rw shared:7 master:2 - fuse.rclone q: rw\n"
        "48 22 0:43 / /home/ann/other rw - fuse.sshfs host: rw\n"
        "\n";
    QCOMPARE(MountPointChoice::mountPoints(table),
             QStringList({"/", "/home/ann/Quelta Drovi", "/home/ann/back\\slash\ttab",
                          "/home/ann/two fields", "/home/ann/other"}));
    // Optional fields before the separator do not hide the type.
    QCOMPARE(MountPointChoice::mountPoints(table, "fuse.rclone"),
             QStringList({"/home/ann/Quelta Drovi", "/home/ann/two fields"}));
    // A line without the "-" separator yields no type, so a type filter keeps nothing from it.
    QCOMPARE(MountPointChoice::mountPoints("45 22 0:40 / /x rw fuse.rclone q: rw\n", "fuse.rclone"),
             QStringList());
    // The source, escapes decoded, tells our mounts from other rclone mounts.
    QCOMPARE(MountPointChoice::mountPoints(table, "fuse.rclone", "Quelta Drovi"),
             QStringList({"/home/ann/Quelta Drovi"}));
    // An empty type means any type, so the source alone filters here.
    QCOMPARE(MountPointChoice::mountPoints(table, {}, "q:"), QStringList({"/home/ann/two fields"}));
}

// Writes a shell script that exits 0, making its folders first; only with executable set may the
// owner run it, which lets the rclone search be shown to pass over files that cannot run.
static void writeProgram(const QString& path, bool executable) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) {
        p |= QFile::ExeOwner;
    }
    QVERIFY(file.setPermissions(p));
}

// Every path lies under root, so nothing installed on the machine can change a case; the search
// path is path1 then path2, and the opener lies in path1.
static LinuxMountTools::Options optionsIn(const QString& root) {
    LinuxMountTools::Options o;
    o.programDir = root + "/program";
    o.systemDirs = {root + "/usr/local/bin", root + "/usr/bin"};
    o.searchPath = root + "/path1:" + root + "/path2";
    o.fuseDevice = root + "/dev/fuse";
    o.fuseHelpers = {"fusermount3", "fusermount"};
    o.supportDir = root + "/config/Quelta Drovi";
    o.mountFolders = {root + "/home/Quelta Drovi", root + "/home/Quelta Drovi 2"};
    o.mountInfo = root + "/mountinfo";
    o.opener = root + "/path1/xdg-open";
    return o;
}

// Paths are relative to the case's root. Expected order: beside the program, /usr/local/bin,
// /usr/bin, then the search path in its own order; files without the execute bit are skipped, so a
// plain file in a higher place loses to a program in a lower one.
void TestMountTools::linuxRclonePath_data() {
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<QStringList>("plainFiles");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the program first")
        << QStringList{"program/rclone", "usr/bin/rclone", "path1/rclone"} << QStringList{}
        << "program/rclone";
    QTest::newRow("usr local before usr") << QStringList{"usr/local/bin/rclone", "usr/bin/rclone"}
                                          << QStringList{} << "usr/local/bin/rclone";
    QTest::newRow("usr bin") << QStringList{"usr/bin/rclone", "path2/rclone"} << QStringList{}
                             << "usr/bin/rclone";
    QTest::newRow("on the search path, in its order")
        << QStringList{"path2/rclone"} << QStringList{} << "path2/rclone";
    QTest::newRow("a file that cannot run is passed over")
        << QStringList{"path1/rclone"} << QStringList{"program/rclone", "usr/bin/rclone"}
        << "path1/rclone";
    QTest::newRow("nowhere") << QStringList{} << QStringList{"program/rclone"} << QString();
}

void TestMountTools::linuxRclonePath() {
    QFETCH(QStringList, executables);
    QFETCH(QStringList, plainFiles);
    QFETCH(QString, expected);
    TestEnv env;
    QTemporaryDir root;
    for (const QString& f : executables) {
        writeProgram(root.filePath(f), true);
    }
    for (const QString& f : plainFiles) {
        writeProgram(root.filePath(f), false);
    }
    LinuxMountTools tools(optionsIn(root.path()));
    const auto found = awaitTask(tools.rclonePath());
    // Expected is relative, so it is compared as the full path under the case's root.
    QCOMPARE(found.value_or(QString()), expected.isEmpty() ? QString() : root.filePath(expected));
}

// A driver counts only when the device file exists and a helper is found on the search path;
// usr/bin is a system folder but not on that path, so a helper there does not count.
void TestMountTools::linuxFuseTest_data() {
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("helper");
    QTest::addColumn<bool>("expected");
    QTest::newRow("device and fusermount3") << true << "path2/fusermount3" << true;
    QTest::newRow("device and old fusermount") << true << "path1/fusermount" << true;
    QTest::newRow("no device") << false << "path1/fusermount3" << false;
    QTest::newRow("no helper") << true << QString() << false;
    QTest::newRow("helper off the search path") << true << "usr/bin/fusermount3" << false;
}

void TestMountTools::linuxFuseTest() {
    QFETCH(bool, device);
    QFETCH(QString, helper);
    QFETCH(bool, expected);
    QTemporaryDir root;
    if (device) {
        QDir().mkpath(root.filePath("dev"));
        QFile f(root.filePath("dev/fuse"));
        // Opening for writing creates the empty device file; the fuse test needs only that it
        // exists.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (!helper.isEmpty()) {
        writeProgram(root.filePath(helper), true);
    }
    LinuxMountTools tools(optionsIn(root.path()));
    QCOMPARE(tools.hasUserFilesystemDriver(), expected);
}

void TestMountTools::linuxMountFolderChoice() {
    QTemporaryDir root;
    const auto o = optionsIn(root.path());
    LinuxMountTools tools(o);
    // Rewrites the whole table each time: a root line plus one line per point of the given type,
    // with spaces escaped as \040 as the kernel does.
    const auto writeTable = [&](const QStringList& points, const QByteArray& type) {
        QFile table(o.mountInfo);
        QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write("22 1 0:21 / / rw - ext4 /dev/sda1 rw\n");
        for (const QString& p : points) {
            QString escaped = p;
            escaped.replace(" ", "\\040");
            table.write("45 22 0:40 / " + escaped.toUtf8() + " rw - " + type +
                        " Quelta\\040Drovi rw\n");
        }
    };
    writeTable({}, "fuse.rclone");
    QCOMPARE(tools.prepareMountPoint(), o.mountFolders[0]);
    QVERIFY(QFileInfo(o.mountFolders[0]).isDir()); // made for the mount
    QVERIFY(!tools.isMounted(o.mountFolders[0]));

    // A folder still served by an earlier rclone is not mounted over.
    const QString home = QDir(root.path()).canonicalPath() + "/home/";
    writeTable({home + "Quelta Drovi"}, "fuse.rclone");
    QVERIFY(tools.isMounted(o.mountFolders[0]));
    QCOMPARE(tools.prepareMountPoint(), o.mountFolders[1]);
    QVERIFY(QFileInfo(o.mountFolders[1]).isDir());

    // Nor is one that something else holds, and that one is not taken for an rclone mount.
    writeTable({home + "Quelta Drovi"}, "tmpfs");
    // A tmpfs mount is not an rclone mount, yet prepareMountPoint still passes over the folder it
    // holds.
    QVERIFY(!tools.isMounted(o.mountFolders[0]));
    QCOMPARE(tools.prepareMountPoint(), o.mountFolders[1]);

    // With every folder taken there is no place to mount.
    writeTable({home + "Quelta Drovi", home + "Quelta Drovi 2"}, "fuse.rclone");
    // Both configured folders are taken, so there is no place left to mount.
    QCOMPARE(tools.prepareMountPoint(), std::nullopt);

    QCOMPARE(tools.localPath(o.mountFolders[1], "shop.example.com"),
             o.mountFolders[1] + "/shop.example.com");
    QCOMPARE(tools.supportDir(), root.path() + "/config/Quelta Drovi");
}

void TestMountTools::linuxRealMountTable() {
    LinuxMountTools real;
    // Mount points of the real table are taken, but not for rclone mounts.
    QVERIFY(!real.isMounted("/proc"));
    QTemporaryDir plain;
    // A plain folder that nothing is mounted on is not counted as mounted either.
    QVERIFY(!real.isMounted(plain.path()));
    auto taken = real.options();
    taken.mountFolders = {"/proc", plain.filePath("free")};
    LinuxMountTools tools(taken);
    // /proc is taken on every running system, so the choice falls to "free", which does not exist
    // yet.
    QCOMPARE(tools.prepareMountPoint(), plain.filePath("free"));
    // The product's own places.
    const auto& o = real.options();
    // The default folders run from "Quelta Drovi" to "Quelta Drovi 8" in the home folder.
    QCOMPARE(o.mountFolders.size(), 8);
    QCOMPARE(o.mountFolders.first(), QDir::homePath() + "/Quelta Drovi");
    QCOMPARE(o.mountFolders.last(), QDir::homePath() + "/Quelta Drovi 8");
    QVERIFY(o.supportDir.endsWith("/Quelta Drovi"));
    QCOMPARE(o.opener, QString("xdg-open"));
}

void TestMountTools::linuxReveal_data() {
    QTest::addColumn<QString>("path");   // ROOT stands for the case's folder
    QTest::addColumn<QString>("opener"); // the opener's shell text; empty: there is none
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("run");
    // The recording opener writes each argument followed by | into a file named opened beside
    // itself; opened says whether reveal reports success, run whether the opener ran at all.
    const QString record = "printf '%s|' \"$@\" > \"$(dirname \"$0\")/opened\"\n";
    QTest::newRow("a folder it opens")
        << "ROOT/home/Quelta Drovi/shop.example" << record << true << true;
    // A nonzero exit or a kill makes reveal fail even though the opener ran.
    QTest::newRow("no program takes folders")
        << "ROOT/home/Quelta Drovi/shop.example" << record + "exit 3\n"
        << false << true;
    QTest::newRow("its action failed") << "ROOT/x" << record + "exit 4\n" << false << true;
    QTest::newRow("killed") << "ROOT/x" << record + "kill -9 $$\n" << false << true;
    QTest::newRow("no opener at all") << "ROOT/x"
                                      << "" << false << false;
    // Relative, empty, address, option and line-break paths are refused before anything runs, so
    // no record appears.
    QTest::newRow("a relative path") << "home/shop.example" << record << false << false;
    QTest::newRow("an empty path") << "" << record << false << false;
    QTest::newRow("an address") << "file:///etc" << record << false << false;
    QTest::newRow("an option") << "--help" << record << false << false;
    QTest::newRow("a line break") << "ROOT/a\nb" << record << false << false;
}

void TestMountTools::linuxReveal() {
    QFETCH(QString, path);
    QFETCH(QString, opener);
    QFETCH(bool, opened);
    QFETCH(bool, run);
    TestEnv env;
    QTemporaryDir root;
    auto o = optionsIn(root.path());
    // Only rows that name ROOT become absolute paths into the case's folder; the rest stay as
    // given.
    path.replace("ROOT", root.path());
    // A recording stand-in for the desktop's opener.
    QDir().mkpath(root.filePath("path1"));
    // Without an opener, path1 exists but holds no script, so there is nothing to run.
    if (!opener.isEmpty()) {
        QFile script(o.opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + opener.toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LinuxMountTools tools(o);
    QCOMPARE(awaitTask(tools.reveal(path)), opened);
    QFile record(root.filePath("path1/opened"));
    QCOMPARE(record.exists(), run);
    if (run) {
        QVERIFY(record.open(QIODevice::ReadOnly));
        // The opener got exactly one argument, the path unchanged.
        QCOMPARE(QString::fromUtf8(record.readAll()), path + "|");
    }
}

// Checks the tools' own process and a live child as running, then the child after it is killed and
// reaped, and pid 0, as not running.
void TestMountTools::linuxProcessRunning() {
    LinuxMountTools tools;
    QVERIFY(tools.processRunning(QCoreApplication::applicationPid()));
    QProcess sleeper;
    sleeper.start("sleep", {"30"});
    QVERIFY(sleeper.waitForStarted());
    const qint64 pid = sleeper.processId();
    QVERIFY(tools.processRunning(pid));
    sleeper.kill();
    QVERIFY(sleeper.waitForFinished());
    QVERIFY(!tools.processRunning(pid));
    QVERIFY(!tools.processRunning(0));
}

QTEST_GUILESS_MAIN(TestMountTools)
#include "tst_mount_tools.moc"
