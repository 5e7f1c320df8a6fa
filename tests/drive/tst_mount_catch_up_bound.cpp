#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_world.h"
#include "support/test_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The Linux mount tools with the sites' folders in `diverted` rather than in the mount, so that a
// file there can take as long to write as the test wishes: a pipe that nobody reads.
class DivertedTools : public LinuxMountTools {
public:
    DivertedTools(Options options, QString diverted)
        : LinuxMountTools(std::move(options)), _diverted(std::move(diverted)) {}
    QString localPath(const QString&, const QString& username) override {
        return _diverted + QLatin1Char('/') + username;
    }

private:
    QString _diverted;
};

// Writes `bytes` into the pipe `path` and closes it, at most 30 seconds.
void feed(const QString& path, QByteArray bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    const QDeadlineTimer deadline(30s);
    qsizetype done = 0;
    while (fd >= 0 && done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, 100);
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// Reads the pipe `path` until every writer has closed it, at most 30 seconds.
QByteArray drain(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    const QDeadlineTimer deadline(30s);
    QByteArray bytes;
    char chunk[65536];
    while (fd >= 0 && !deadline.hasExpired()) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) {
            break;
        }
        if (n > 0) {
            bytes.append(chunk, n);
        } else {
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 100);
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return bytes;
}

} // namespace

// Bringing the mount's copy of a file up to date after an in-app save is bounded in time; an
// in-app write never starts while that copy may still be being written.
class TestMountCatchUpBound : public QObject {
    Q_OBJECT

private slots:
    void noInAppWriteWhileTheRewriteRuns();
};

void TestMountCatchUpBound::noInAppWriteWhileTheRewriteRuns() {
    SKIP_WITHOUT_FUSE();
    MountWorld world(0.3);
    const QString diverted = world.root.filePath("diverted");
    Registry::instance().setMountTools(std::make_unique<DivertedTools>(world.options, diverted));
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    // Larger than a pipe holds, so that its rewrite waits for a reader.
    const QByteArray saved(200 * 1024, 'n');
    const QByteArray stale(saved.size(), 'o');
    QVERIFY(TestFiles::writeFile(server.filePath("css/site.css"), saved));
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", server)));

    // The copy the mount shows is an older one of the same size.
    const QString shown = diverted + "/alpha.example/css/site.css";
    QVERIFY(QDir().mkpath(diverted + "/alpha.example/css"));
    QCOMPARE(::mkfifo(QFile::encodeName(shown).constData(), 0600), 0);
    std::thread older(feed, shown, stale);
    awaitTask(service.forgetPath("a", "/css/site.css", saved));
    older.join();

    // Its rewrite has outlived its bound and still writes: the next in-app write waits.
    bool started = false;
    auto write = [&]() -> QCoro::Task<void> {
        const MountTurns::Turn turn = co_await service.inAppWrite("a");
        started = true;
    };
    QCoro::Task<void> writing = write();
    QVERIFY2(!started, "an in-app write started while the mount's copy was still being written");
    QVERIFY2(world.env.console.contains("The mount is slow to take the newer copy of "
                                        "alpha.example/css/site.css: no in-app write starts "
                                        "until it has"),
             qPrintable(world.env.console.join('\n')));
    // Once the copy has taken its bytes, the write goes ahead.
    QCOMPARE(drain(shown), saved);
    QTRY_VERIFY_WITH_TIMEOUT(started, 10000);
    awaitTask(std::move(writing));
}

QTEST_GUILESS_MAIN(TestMountCatchUpBound)
#include "tst_mount_catch_up_bound.moc"
