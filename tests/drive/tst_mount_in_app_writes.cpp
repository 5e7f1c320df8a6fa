#include "core/app_error.h"
#include "core/off_loop.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/dav_proxy.h"
#include "support/mount_world.h"
#include "support/test_files.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// The program's own writes to a mounted site and the mount's changes of the same paths: what
// the mount has not sent yet goes first, and what the mount keeps of a path the program wrote or
// deleted is given up, so neither replaces the other afterwards.

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::waitForContent;
using TestFiles::writeFile;

namespace {

const QString cssPath = QStringLiteral("/css/site.css");

// Reads and writes a mounted file beside the event loop, which serves the proxy in front of the
// mount's server.
QByteArray readBeside(const QString& path) {
    const std::function<QByteArray()> read = [path] {
        return readFile(path);
    };
    return awaitTask(offLoop(read, 60s)).value_or(QByteArray());
}
bool writeBeside(const QString& path, const QByteArray& bytes) {
    const std::function<bool()> write = [path, bytes] {
        return writeFile(path, bytes);
    };
    return awaitTask(offLoop(write, 60s)).value_or(false);
}

// An in-app delete of css/site.css as the drive browser does it.
QCoro::Task<void> deleteInApp() {
    auto& mount = DesktopMountService::instance();
    {
        const MountTurns::Turn turn = co_await mount.inAppWrite("a", cssPath);
        co_await mount.removeFromMount("a", cssPath);
        co_await WebDAVService::instance().deleteItem(cssPath);
    }
    co_await mount.forgetPath("a", cssPath);
}

// The editor's save of css/site.css, replacing only the version it opened.
QCoro::Task<void> saveOpened(QByteArray bytes, WebDAVVersion opened) {
    const MountTurns::Turn turn = co_await DesktopMountService::instance().inAppWrite("a", cssPath);
    co_await WebDAVService::instance().uploadFile("/css/", "site.css", bytes, opened);
}

// The site "a" mounted through a proxy that can hold the mount's requests, with css/site.css read
// once through the mount, and the drive client going straight to the server. Whatever the case
// finds, what the proxy holds goes on before the mount is stopped.
struct ProxiedCss {
    explicit ProxiedCss(double timeScale) : world(timeScale) {}
    ~ProxiedCss() {
        if (proxy) {
            proxy->releaseHeld();
        }
        failureOf(DesktopMountService::instance().unmountAll());
        WebDAVService::resetInstance();
    }
    bool start() {
        if (!writeFile(onServer, "body{color:red}") || !server.start()) {
            return false;
        }
        proxy = std::make_unique<DavProxy>(server.url(), DavProxy::Form{});
        if (!proxy->listen()) {
            return false;
        }
        auto& service = DesktopMountService::instance();
        const QString failure = failureOf(service.mountSite(
            DriveCredentials{"a", proxy->url(), server.user(), server.password()}));
        if (failure != QStringLiteral("(no failure)")) {
            qWarning().noquote() << "The mount of site a failed:" << failure;
            return false;
        }
        mounted = *service.localPathFor("a") + "/css/site.css";
        WebDAVService::resetInstance();
        return readBeside(mounted) == "body{color:red}" &&
               awaitTask(WebDAVService::instance().connect(server.url(), server.user(),
                                                           server.password(), "A", "a"));
    }

    MountWorld world;
    WebDavServer server{"alpha.example", "tok-alpha"};
    // Made once the server has its address.
    std::unique_ptr<DavProxy> proxy;
    QString onServer = server.filePath("css/site.css");
    QString mounted;
};

} // namespace

class TestMountInAppWrites : public QObject {
    Q_OBJECT

private slots:
    void mountsChangeGoesFirst_data();
    void mountsChangeGoesFirst();
    void writeWaitsNoLongerThanTheBound();
    void deletedFileIsGoneFromTheMount();
    void savedFileIsReadAgainFromTheServer();
    void fileHeldOpenKeepsItsChanges();
};

void TestMountInAppWrites::mountsChangeGoesFirst_data() {
    QTest::addColumn<QString>("write");
    QTest::newRow("save of the version opened") << "save";
    QTest::newRow("upload over the file") << "upload";
    QTest::newRow("delete") << "delete";
}

void TestMountInAppWrites::mountsChangeGoesFirst() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, write);
    CachedCss css;
    QVERIFY(css.start());
    auto& service = DesktopMountService::instance();
    const WebDAVVersion opened = awaitTask(WebDAVService::instance().fileVersion(cssPath));

    // An agent writes through the mount; rclone sends it a few seconds later.
    const QByteArray agents = "body{color:agent;margin:2px}";
    QVERIFY(writeFile(css.mounted, agents));
    const QByteArray users = "body{color:user}";
    if (write == "save") {
        const QString failure = failureOf(saveOpened(users, opened));
        QVERIFY2(failure == WebDAVChangedException().message(),
                 qPrintable("the save did not see the mount's change first: " + failure));
        QCOMPARE(readFile(css.onServer), agents);
        // The user chooses to overwrite it.
        awaitTask(saveInApp(users));
        awaitTask(service.forgetPath("a", cssPath));
    } else if (write == "upload") {
        awaitTask(saveInApp(users));
        awaitTask(service.forgetPath("a", cssPath));
    } else {
        awaitTask(deleteInApp());
    }

    // Whatever the mount still had to send has gone by the time it is unmounted.
    const bool deleted = write == "delete";
    if (!deleted) {
        QCOMPARE(readFile(css.mounted), users);
    }
    awaitTask(service.unmountAll());
    QCOMPARE(QFileInfo::exists(css.onServer), !deleted);
    if (!deleted) {
        QCOMPARE(readFile(css.onServer), users);
    }
}

void TestMountInAppWrites::writeWaitsNoLongerThanTheBound() {
    SKIP_WITHOUT_FUSE();
    ProxiedCss css(0.3);
    QVERIFY(css.start());

    css.proxy->holdRequests("PUT");
    const QByteArray agents = "body{color:agent}";
    QVERIFY(writeBeside(css.mounted, agents));
    bool refused = false;
    try {
        awaitTask(saveInApp("body{color:user}"));
    } catch (const PendingMountChange& pending) {
        refused = true;
        QCOMPARE(pending.path(), QStringLiteral("alpha.example/css/site.css"));
    }
    QVERIFY2(refused, "an in-app save went ahead of a change the mount could not send");
    QCOMPARE(readFile(css.onServer), QByteArray("body{color:red}"));

    // Once the server takes the mount's change, it is there, and nothing replaced it.
    css.proxy->releaseHeld();
    QVERIFY(waitForContent(css.onServer, agents));
    awaitTask(DesktopMountService::instance().unmountAll());
    QCOMPARE(readFile(css.onServer), agents);
}

void TestMountInAppWrites::deletedFileIsGoneFromTheMount() {
    SKIP_WITHOUT_FUSE();
    CachedCss css;
    QVERIFY(css.start());
    awaitTask(deleteInApp());
    QVERIFY(!QFileInfo::exists(css.onServer));

    // Not by its name either: no old bytes to read, none to append to.
    QFile byName(css.mounted);
    if (byName.open(QIODevice::ReadOnly)) {
        QFAIL(qPrintable("the mount still gives the deleted file: " + byName.readAll()));
    }
    QFile appended(css.mounted);
    QVERIFY(appended.open(QIODevice::Append));
    QCOMPARE(appended.write("p{}\n"), 4);
    appended.close();
    awaitTask(DesktopMountService::instance().unmountAll());
    QCOMPARE(readFile(css.onServer), QByteArray("p{}\n"));
}

void TestMountInAppWrites::savedFileIsReadAgainFromTheServer() {
    SKIP_WITHOUT_FUSE();
    ProxiedCss css(1.0);
    QVERIFY(css.start());
    auto& service = DesktopMountService::instance();

    // Saved at the size of the mount's copy, which the mount cannot tell from it by the size.
    css.proxy->holdRequests("PUT");
    awaitTask(saveInApp("body{color:tan}"));
    QCoro::Task<void> told = service.forgetPath("a", cssPath);
    const bool settled = waitUntil([&] { return told.isReady() || css.proxy->heldCount() > 0; });
    // Another client edits the file meanwhile; the mount must send nothing of its own over it.
    const QByteArray web = "body{color:ink}";
    QVERIFY(writeFile(css.onServer, web));
    css.proxy->releaseHeld();
    awaitTask(std::move(told));
    QVERIFY(settled);
    awaitTask(service.unmountAll());
    QCOMPARE(readFile(css.onServer), web);
    for (const DavProxy::Request& request : css.proxy->requests) {
        QVERIFY2(request.method != "PUT", "the mount sent a copy after the in-app save");
    }
}

void TestMountInAppWrites::fileHeldOpenKeepsItsChanges() {
    SKIP_WITHOUT_FUSE();
    CachedCss css;
    QVERIFY(css.start());
    // A program holds the mounted file open across an in-app save and writes to it afterwards.
    QFile held(css.mounted);
    QVERIFY(held.open(QIODevice::ReadWrite));
    QCOMPARE(held.readAll(), QByteArray("body{color:red}"));
    awaitTask(saveInApp("body{color:tan}"));
    awaitTask(DesktopMountService::instance().forgetPath("a", cssPath));
    const QByteArray programs = "body{color:held;margin:0}";
    QVERIFY(held.seek(0));
    QCOMPARE(held.write(programs), programs.size());
    held.close();
    awaitTask(DesktopMountService::instance().unmountAll());
    QCOMPARE(readFile(css.onServer), programs);
}

QTEST_GUILESS_MAIN(TestMountInAppWrites)
#include "tst_mount_in_app_writes.moc"
