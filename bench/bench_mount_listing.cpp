// What the mount's listing bound costs and gives. The real rclone mounts a drive of 500 files in
// 20 folders (a real `rclone serve webdav` on loopback, behind a proxy that counts requests)
// with the program's own mount options, once with the listing kept as long as the program keeps
// it and once for each other time asked for (30 minutes unless told: the earlier setting).
// Within one minute the whole tree is read twice through the mount, at 0 s and at 30 s, as an
// agent that goes over a site again would; printed are the drive's requests per read and per
// minute, by method, and how long, after the mount read a file and its folder, that file grown
// on the server reads cut off and a new folder stays unseen through the mount (given up after
// 60 s). Exits 1 when a step did not do its work.
// Arguments: the listing times to compare the program's with (rclone durations), e.g. 5s 30m.
#include "core/off_loop.h"
#include "drive/mount/rclone_mount.h"
#include "support/await_task.h"
#include "support/dav_proxy.h"
#include "support/mount_table.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {
constexpr int folders = 20;
constexpr int filesPerFolder = 25;
constexpr auto secondRead = 30s;
constexpr auto window = 60s;
constexpr auto freshnessCap = 60s;
bool broken = false;

void say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void fail(const QString& text) {
    say(QStringLiteral("FAILED: ") + text);
    broken = true;
}

QString obscured(const QString& password) {
    QProcess obscure;
    obscure.start(QStringLiteral("rclone"), {QStringLiteral("obscure"), QStringLiteral("-")});
    obscure.write(password.toUtf8() + '\n');
    obscure.closeWriteChannel();
    obscure.waitForFinished(30000);
    return QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();
}

// Reads every file below `folder` through the mount, beside the event loop (the proxy runs on
// it); gives the number of files read, or -1.
int readTree(const QString& folder) {
    const std::function<int()> walk = [folder] {
        int files = 0;
        QDirIterator all(folder, QDir::Files, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            QFile file(all.next());
            if (!file.open(QIODevice::ReadOnly) || file.readAll().isEmpty()) {
                return -1;
            }
            ++files;
        }
        return files;
    };
    return awaitTask(offLoop(walk, 120s)).value_or(-1);
}

QString byMethod(const QList<DavProxy::Request>& requests) {
    QMap<QString, int> counts;
    for (const DavProxy::Request& request : requests) {
        ++counts[QString::fromLatin1(request.method)];
    }
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        parts.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

void sleepUntil(const QElapsedTimer& clock, std::chrono::milliseconds at) {
    const qint64 left = at.count() - clock.elapsed();
    if (left > 0) {
        awaitTask(QCoro::sleepFor(std::chrono::milliseconds(left)));
    }
}

void measure(const QString& dirCacheTime, const QString& label) {
    say(QStringLiteral("== listing kept %1 (%2)").arg(dirCacheTime, label));
    QTemporaryDir work;
    WebDavServer server(QStringLiteral("site.example"), QStringLiteral("bench-token"));
    for (int d = 1; d <= folders; ++d) {
        for (int f = 1; f <= filesPerFolder; ++f) {
            writeFile(server.filePath(QStringLiteral("d%1/f%2.html").arg(d).arg(f)),
                      QByteArray(1024, char('a' + f % 26)));
        }
    }
    if (!server.start()) {
        fail(QStringLiteral("the WebDAV server did not start: ") + server.errorString());
        return;
    }
    DavProxy proxy(server.url(), {});
    if (!proxy.listen()) {
        fail(QStringLiteral("the proxy did not start"));
        return;
    }
    const QString config = work.filePath(QStringLiteral("rclone.conf"));
    writeFile(config, QStringLiteral("[site0]\ntype = webdav\nurl = %1\nvendor = other\nuser = "
                                     "%2\npass = %3\n\n[quelta]\ntype = combine\nupstreams = "
                                     "\"%2=site0:\"\n")
                          .arg(proxy.url(), server.user(), obscured(server.password()))
                          .toUtf8());
    const QString folder = work.filePath(QStringLiteral("mount"));
    QDir().mkpath(folder);
    QStringList arguments =
        RcloneMount::mountArguments(config, folder, work.filePath(QStringLiteral("drive.log")));
    arguments[arguments.indexOf(QStringLiteral("--dir-cache-time")) + 1] = dirCacheTime;
    arguments += {QStringLiteral("--cache-dir"), work.filePath(QStringLiteral("cache"))};
    QProcess rclone;
    rclone.start(QStringLiteral("rclone"), arguments);
    const QDeadlineTimer up(30s);
    while (!MountTable::mountedOn(folder) && !up.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    if (!MountTable::mountedOn(folder)) {
        fail(QStringLiteral("the mount did not come up: ") +
             QString::fromUtf8(readFile(work.filePath(QStringLiteral("drive.log")))));
        rclone.kill();
        rclone.waitForFinished(10000);
        return;
    }
    const QString site = folder + QStringLiteral("/site.example");
    proxy.requests.clear();

    QElapsedTimer clock;
    clock.start();
    const int first = readTree(site);
    const qint64 firstTook = clock.elapsed();
    const QList<DavProxy::Request> afterFirst = proxy.requests;
    sleepUntil(clock, secondRead);
    const qint64 secondAt = clock.elapsed();
    const int second = readTree(site);
    const qint64 secondTook = clock.elapsed() - secondAt;
    const QList<DavProxy::Request> secondOnly = proxy.requests.mid(afterFirst.size());
    sleepUntil(clock, window);
    const qsizetype perMinute = proxy.requests.size();
    if (first != folders * filesPerFolder || second != first) {
        fail(QStringLiteral("read %1 and %2 files").arg(first).arg(second));
    }
    say(QStringLiteral("first read:  %1 requests (%2) in %3 ms")
            .arg(afterFirst.size())
            .arg(byMethod(afterFirst))
            .arg(firstTook));
    say(QStringLiteral("second read: %1 requests (%2) in %3 ms")
            .arg(secondOnly.size())
            .arg(byMethod(secondOnly))
            .arg(secondTook));
    say(QStringLiteral("requests per minute, tree read twice: %1").arg(perMinute));

    // Changes on the server (a web edit) just after the mount read the file and its folder: a
    // file that grows, and a new folder.
    const QString mounted = site + QStringLiteral("/d1/f1.html");
    const QString added = site + QStringLiteral("/new/page.html");
    const std::function<bool()> look = [mounted, site] {
        return !readFile(mounted).isEmpty() && QDir(site).exists(QStringLiteral("d1"));
    };
    awaitTask(offLoop(look, 30s));
    const QByteArray grown = QByteArray(2048, 'z');
    writeFile(server.filePath(QStringLiteral("d1/f1.html")), grown);
    writeFile(server.filePath(QStringLiteral("new/page.html")), grown);
    QElapsedTimer fresh;
    fresh.start();
    std::optional<qint64> grownAt;
    std::optional<qint64> addedAt;
    const std::function<std::pair<bool, bool>()> current = [mounted, added, grown] {
        return std::pair(readFile(mounted) == grown, readFile(added) == grown);
    };
    while ((!grownAt || !addedAt) &&
           fresh.elapsed() < std::chrono::milliseconds(freshnessCap).count()) {
        const auto [isGrown, isAdded] =
            awaitTask(offLoop(current, 30s)).value_or(std::pair(false, false));
        if (isGrown && !grownAt) {
            grownAt = fresh.elapsed();
        }
        if (isAdded && !addedAt) {
            addedAt = fresh.elapsed();
        }
        awaitTask(QCoro::sleepFor(100ms));
    }
    const auto when = [](const std::optional<qint64>& at) {
        return at ? QStringLiteral("after %1 ms").arg(*at)
                  : QStringLiteral("not within %1 s")
                        .arg(std::chrono::seconds(freshnessCap).count());
    };
    say(QStringLiteral(
            "changed on the server: the grown file reads whole %1, the new folder shows %2")
            .arg(when(grownAt), when(addedAt)));

    rclone.terminate();
    if (!rclone.waitForFinished(15000)) {
        rclone.kill();
        rclone.waitForFinished(10000);
    }
    if (MountTable::mountedOn(folder)) {
        QProcess::execute(QStringLiteral("fusermount3"), {"-u", "-z", folder});
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QStringList ours = RcloneMount::mountArguments(
        scratch.filePath(QStringLiteral("rclone.conf")), scratch.filePath(QStringLiteral("m")),
        scratch.filePath(QStringLiteral("drive.log")));
    const QString programs = ours.value(ours.indexOf(QStringLiteral("--dir-cache-time")) + 1);
    QStringList others = app.arguments().mid(1);
    if (others.isEmpty()) {
        others.append(QStringLiteral("30m"));
    }
    measure(programs, QStringLiteral("the program's"));
    for (const QString& other : others) {
        measure(other, other == QStringLiteral("30m") ? QStringLiteral("before")
                                                      : QStringLiteral("for comparison"));
    }
    return broken ? 1 : 0;
}
