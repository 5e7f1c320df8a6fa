// The browser sign-in's loopback server while another local program floods its port with
// requests it never finishes: the descriptors, the CPU and the memory the program spends
// meanwhile, and how long the browser's real callback then takes. Prints the figures and PASS
// or MISS per target; exits 1 when the callback did not get through.
#include "auth/social_login_bridge.h"
#include "core/registry.h"
#include "process_memory.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/headless_browser.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>
#include <sys/resource.h>

namespace {
constexpr int heldMs = 3000;
// A handful of connections (and the pipes to the flooding program), at most a few MB of heads,
// and a loop that sleeps.
constexpr qsizetype descriptorsTarget = 16;
constexpr double cpuShareTarget = 0.10;
constexpr double memoryTargetMb = 16;
constexpr int callbackTargetMs = 2000;

int passed = 0;
int missed = 0;
bool broken = false;

void judge(const char* what, double value, double target, const char* unit) {
    const bool pass = value <= target;
    (pass ? passed : missed)++;
    std::printf("  %-34s %10.2f %-3s (target <= %.2f) %s\n", what, value, unit, target,
                pass ? "PASS" : "MISS");
}

qsizetype openDescriptors() {
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms) {
        runFor(10);
    }
    return condition();
}

void scenario(const char* name, int connections, int bytes, bool again) {
    std::printf("%s: %d connections of %d bytes%s\n", name, connections, bytes,
                again ? ", coming back when dropped" : "");
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    auto* opener = new RecordingUrlOpener;
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
    QCoro::Task<SocialBridge::Outcome> flow =
        SocialBridge::openSocialLoginDesktop(QStringLiteral("google"));
    if (!opener->waitForOpen()) {
        broken = true;
        return;
    }
    const QUrlQuery bridge(opener->opened().first().query());
    const QString port = bridge.queryItemValue(QStringLiteral("port"));
    const QString state = bridge.queryItemValue(QStringLiteral("state"));

    const qsizetype idleDescriptors = openDescriptors();
    const qint64 idleKb = ProcessMemory::statusKb("VmRSS:");
    QProcess flood;
    flood.start(QStringLiteral(QUELTA_BINARY_DIR "/tests/half_sent_flood"),
                {port, QString::number(connections), QString::number(bytes),
                 again ? QStringLiteral("again") : QStringLiteral("hold")});
    QByteArray said;
    if (!waitFor([&] { return (said += flood.readAllStandardOutput()).contains("flooding"); },
                 60000)) {
        std::printf("  the flood did not start\n");
        broken = true;
        return;
    }
    const double cpuBefore = cpuMs();
    QElapsedTimer window;
    window.start();
    qsizetype mostDescriptors = 0;
    qint64 mostKb = 0;
    while (window.elapsed() < heldMs) {
        runFor(100);
        mostDescriptors = std::max(mostDescriptors, openDescriptors() - idleDescriptors);
        mostKb = std::max(mostKb, ProcessMemory::statusKb("VmRSS:") - idleKb);
    }
    const double share = (cpuMs() - cpuBefore) / double(window.elapsed());

    QNetworkAccessManager network;
    QElapsedTimer answer;
    answer.start();
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/?state=%2&data=%7B%22idToken%22%3A%22t%22%7D")
                 .arg(port, state)))));
    waitFor([&] { return reply->isFinished(); }, 30000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 took = answer.elapsed();
    std::printf("  descriptors %lld more at most, memory %.1f MB more at most, CPU %.1f %% of "
                "one core, callback %d in %lld ms\n",
                static_cast<long long>(mostDescriptors), mostKb / 1024.0, share * 100, status,
                static_cast<long long>(took));
    judge("descriptors during the flood", double(mostDescriptors), descriptorsTarget, "");
    judge("resident memory growth", mostKb / 1024.0, memoryTargetMb, "MB");
    if (!again) {
        // A flood that comes back keeps the loop busy by its own doing; one that holds must not.
        judge("CPU share while held", share, cpuShareTarget, "");
    }
    judge("callback answered after", double(took), callbackTargetMs, "ms");
    if (status != 200) {
        broken = true;
    }
    awaitTask(std::move(flow));
    flood.closeWriteChannel();
    if (!flood.waitForFinished(5000)) {
        flood.kill();
        flood.waitForFinished();
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Below the flood's size, as a program that did not raise its limit has.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
    setrlimit(RLIMIT_NOFILE, &limit);
    scenario("held, more than the descriptors", 1066, 100, false);
    scenario("held, each near the head's limit", 300, 256 * 1024 - 100, false);
    scenario("dropped ones come back at once", 64, 100, true);
    std::printf("%d PASS, %d MISS%s\n", passed, missed, broken ? ", BROKEN" : "");
    return broken ? 1 : 0;
}
