// The site list on a private X server while a stop of the mount waits for uploads, with 30,000
// files in rclone's cache: the time between one frame of the list and the next while the stop
// waits (a frame is asked for every 16 ms). Prints the figures; the aim is no frame over 50 ms.
#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "load_average.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/mount_world.h"
#include "support/screen_window.h"
#include "support/test_files.h"
#include "support/webdav_server.h"
#include "support/xvfb_display.h"
#include "thread_cpu.h"
#include "workspace/screens/drovi_drive_connect_page.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int cachedFiles = 30000;

// Files of a site as rclone keeps them after reading them whole: the content under vfs/, its
// record (size, times, the ranges held, not changed) under vfsMeta/. Written before the mount
// starts, so that rclone takes them as its own cache.
void fillCache(const QString& cache, const QString& site, int count) {
    const QByteArray time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    const QByteArray content = "body{margin:0}\n";
    const QByteArray meta = "{\"ModTime\":\"" + time + "\",\"ATime\":\"" + time +
                            "\",\"Size\":15,\"Rs\":[{\"Pos\":0,\"Size\":15}],"
                            "\"Fingerprint\":\"\",\"Dirty\":false}";
    for (int i = 0; i < count; ++i) {
        const QString file =
            QStringLiteral("/%1/assets/%2/style-%3.css").arg(site).arg(i / 500).arg(i);
        TestFiles::writeFile(cache + QStringLiteral("/vfs/quelta") + file, content);
        TestFiles::writeFile(cache + QStringLiteral("/vfsMeta/quelta") + file, meta);
    }
}

int filesIn(const QString& dir) {
    int count = 0;
    QDirIterator files(dir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

// Records when each paint of a widget ends.
class PaintTimes : public QObject {
public:
    PaintTimes(QWidget* widget, const QElapsedTimer& clock) : _clock(clock) {
        widget->installEventFilter(this);
    }
    // The wall time and this thread's time on a CPU at each end.
    std::vector<std::pair<double, double>> ends;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            watched->installEventFilter(this);
            ends.emplace_back(_clock.nsecsElapsed() / 1e6, threadCpuMs());
            return true;
        }
        return false;
    }

private:
    const QElapsedTimer& _clock;
};

} // namespace

int main(int argc, char* argv[]) {
    XvfbDisplay display;
    if (!display.startForWidgets(argc, argv)) {
        return 1;
    }
    QApplication app(argc, argv);
    if (!fuseAvailable()) {
        std::fprintf(stderr, "no FUSE on this machine\n");
        return 1;
    }
    // The upload wait gives up after 10 s without progress.
    MountWorld world(1.0 / 3);
    FakeBackend backend;
    backend.useAsHosts();
    FakeSiteApi api(backend);
    WebDavServer alpha(QStringLiteral("alpha.quelta.example"), QStringLiteral("tok-alpha"));
    WebDavServer beta(QStringLiteral("beta.quelta.example"), QStringLiteral("tok-beta"));
    if (!alpha.start() || !beta.start()) {
        std::fprintf(stderr, "the drives did not start\n");
        return 1;
    }
    api.addSite({QStringLiteral("1"), QStringLiteral("Alpha"), alpha.user(), alpha.url(),
                 QStringLiteral("hash-only")});
    api.addSite({QStringLiteral("2"), QStringLiteral("Beta"), beta.user(), beta.url(),
                 QStringLiteral("hash-only")});
    awaitTask(Registry::instance().secureStore().write(QStringLiteral("login_key"),
                                                       QStringLiteral("login-key-1")));
    world.env.settings().setInt(QStringLiteral("user_id"), 77);

    fillCache(world.cache(), beta.user(), cachedFiles);
    auto& mounts = DesktopMountService::instance();
    awaitTask(
        mounts.mountSites({siteOf(QStringLiteral("1"), alpha), siteOf(QStringLiteral("2"), beta)}));

    ScreenWindow window(false, QSize(1000, 800));
    auto* page = new DroviDriveConnectPage;
    window.show(page);
    QElapsedTimer clock;
    clock.start();
    while (page->loading() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QTest::qWait(300);

    // alpha's server goes away with a change of alpha still in the cache: the stop waits. The
    // folder is listed first, as a program at work there would have.
    const QString alphaFolder = *mounts.localPathFor(QStringLiteral("1"));
    QDir(alphaFolder).entryList();
    alpha.stop();
    if (!TestFiles::writeFile(alphaFolder + QStringLiteral("/kept.txt"), "only here so far")) {
        std::fprintf(stderr, "could not write through the mount\n");
        return 1;
    }
    std::printf("cached files: %d (of which %d of beta), load %s\n",
                filesIn(world.cache() + QStringLiteral("/vfsMeta/quelta")),
                filesIn(world.cache() + QStringLiteral("/vfsMeta/quelta/") + beta.user()),
                qPrintable(loadAverage()));

    PaintTimes paints(page, clock);
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, page, [page] { page->update(); });
    frames.start(16);
    bool done = false;
    QString failure;
    const double from = clock.nsecsElapsed() / 1e6;
    const double fromCpu = threadCpuMs();
    auto stopping = [&]() -> QCoro::Task<void> {
        try {
            co_await mounts.unmountAll();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        done = true;
    };
    QCoro::Task<void> stop = stopping();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    const double to = clock.nsecsElapsed() / 1e6;
    frames.stop();

    // Each frame: the time since the one before, and this thread's time on a CPU in it, which
    // tells the program's own work from waiting for a busy machine.
    std::vector<std::pair<double, double>> gaps;
    std::pair<double, double> previous{from, fromCpu};
    for (const std::pair<double, double>& end : paints.ends) {
        if (end.first >= from && end.first <= to) {
            gaps.emplace_back(end.first - previous.first, end.second - previous.second);
            previous = end;
        }
    }
    gaps.emplace_back(to - previous.first, threadCpuMs() - previous.second);
    std::sort(gaps.begin(), gaps.end());
    const double worst = gaps.back().first;
    const auto slow = std::count_if(
        gaps.begin(), gaps.end(), [](const std::pair<double, double>& g) { return g.first > 50; });
    std::printf("stop waited %.1f s (%s)\n", (to - from) / 1000,
                failure.isEmpty() ? "ended" : qPrintable(failure));
    std::printf("frames %zu  median %.1f ms  p99 %.1f ms  max %.1f ms (%.1f ms on the CPU), %td "
                "over 50 ms\n",
                gaps.size(), gaps[gaps.size() / 2].first,
                gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)].first, worst,
                gaps.back().second, slow);
    // Each slow frame with its time on the CPU: a slow frame with little of it waited for a CPU.
    QStringList slowFrames;
    double mostCpu = 0;
    for (const std::pair<double, double>& gap : gaps) {
        mostCpu = std::max(mostCpu, gap.second);
        if (gap.first > 50) {
            slowFrames.append(
                QStringLiteral("%1 (%2)").arg(gap.first, 0, 'f', 1).arg(gap.second, 0, 'f', 1));
        }
    }
    std::printf("slow frames, ms (on the CPU): %s; most CPU in a frame %.1f ms; load %s\n",
                slowFrames.isEmpty() ? "none" : qPrintable(slowFrames.join(QStringLiteral(", "))),
                mostCpu, qPrintable(loadAverage()));
    std::printf("aim: no frame over 50 ms while the stop waits (%s)\n",
                worst <= 50 ? "met" : "missed");
    // The change that cannot leave keeps the mount: the world's clean-up ends it.
    mounts.abandon();
    return 0;
}
