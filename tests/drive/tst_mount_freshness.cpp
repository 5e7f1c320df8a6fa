#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/mount_world.h"
#include "support/test_files.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// How long the mount may show a listing older than the server's.
constexpr auto listingBound = 10s;

// Waits until `shown` holds, at most until `deadline`.
bool waitUntil(const std::function<bool()>& shown, const QDeadlineTimer& deadline) {
    while (!shown()) {
        if (deadline.hasExpired()) {
            return false;
        }
        awaitTask(QCoro::sleepFor(200ms));
    }
    return true;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The mount shows what the server holds: a change made past it (a web edit, another client)
// shows within a bound, and what the program itself changes shows at once.
class TestMountFreshness : public QObject {
    Q_OBJECT

private slots:
    void serverChangeShowsWithinTheBound();
    void folderMadeInAppShowsAtOnce();
};

void TestMountFreshness::serverChangeShowsWithinTheBound() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    const WebDavServer& server = alpha.server;
    QVERIFY(writeFile(server.filePath("grows.html"), "<h1>first</h1>"));
    QVERIFY(writeFile(server.filePath("shrinks.html"), "<h1>first</h1>"));
    QVERIFY(alpha.mount());
    const QString local = *DesktopMountService::instance().localPathFor("a");
    // Read through the mount, so that it keeps the files and the listing.
    QCOMPARE(readFile(local + "/grows.html"), QByteArray("<h1>first</h1>"));
    QCOMPARE(readFile(local + "/shrinks.html"), QByteArray("<h1>first</h1>"));
    QCOMPARE(entriesOf(local), QStringList({"grows.html", "shrinks.html"}));

    // Changed on the server at once, each awaited in turn.
    const QByteArray grown = "<h1>first, and a second line</h1>";
    QVERIFY(writeFile(server.filePath("grows.html"), grown));
    QVERIFY(writeFile(server.filePath("shrinks.html"), "<h1>"));
    QVERIFY(writeFile(server.filePath("blog/post.html"), "<p>new</p>"));
    const QList<std::pair<const char*, std::function<bool()>>> changes = {
        {"a new folder",
         [&] {
             return readFile(local + "/blog/post.html") == "<p>new</p>";
         }},
        {"a file that grew",
         [&] {
             return readFile(local + "/grows.html") == grown;
         }},
        {"a file that shrank",
         [&] {
             return readFile(local + "/shrinks.html") == "<h1>";
         }},
    };
    QElapsedTimer clock;
    clock.start();
    // Generous: the kernel keeps a file's size for half a minute beside the listing.
    const QDeadlineTimer deadline(listingBound + 45s);
    for (const auto& [change, shown] : changes) {
        QVERIFY2(
            waitUntil(shown, deadline),
            qPrintable(QString("the mount still shows the server's earlier state of ") + change));
        qInfo("%s: shown through the mount after %lld ms", change, clock.elapsed());
    }
    QVERIFY(alpha.world.env.console.isEmpty());
}

void TestMountFreshness::folderMadeInAppShowsAtOnce() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    const WebDavServer& server = alpha.server;
    QVERIFY(writeFile(server.filePath("index.html"), "<h1>home</h1>"));
    QVERIFY(alpha.mount());
    auto& service = DesktopMountService::instance();
    const QString local = *service.localPathFor("a");
    QCOMPARE(entriesOf(local), QStringList({"index.html"}));

    // The drive browser makes folders and files in them, each after the mount last read the
    // folder above it, and tells the mount of the file alone.
    WebDAVService::resetInstance();
    auto& drive = WebDAVService::instance();
    QVERIFY(awaitTask(drive.connect(server.url(), server.user(), server.password(), "A", "a")));
    awaitTask(drive.createFolder("/", "img"));
    awaitTask(drive.uploadFile("/img/", "logo.svg", "<svg/>"));
    awaitTask(service.forgetPath("a", "/img/logo.svg"));
    QCOMPARE(entriesOf(local), QStringList({"img", "index.html"}));
    QCOMPARE(readFile(local + "/img/logo.svg"), QByteArray("<svg/>"));

    // Two levels down: a folder in a folder the mount has read, with a folder in it.
    awaitTask(drive.createFolder("/", "blog"));
    awaitTask(service.forgetPath("a", "/blog/"));
    QCOMPARE(entriesOf(local + "/blog"), QStringList());
    awaitTask(drive.createFolder("/blog/", "2026"));
    awaitTask(drive.createFolder("/blog/2026/", "12"));
    awaitTask(drive.uploadFile("/blog/2026/12/", "post.html", "<p>post</p>"));
    awaitTask(service.forgetPath("a", "/blog/2026/12/post.html"));
    QCOMPARE(entriesOf(local + "/blog"), QStringList({"2026"}));
    QCOMPARE(readFile(local + "/blog/2026/12/post.html"), QByteArray("<p>post</p>"));
    QVERIFY2(alpha.world.env.console.isEmpty(), qPrintable(alpha.world.env.console.join('\n')));
    WebDAVService::resetInstance();
}

QTEST_GUILESS_MAIN(TestMountFreshness)
#include "tst_mount_freshness.moc"
