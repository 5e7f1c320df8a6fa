// Start-up time on a private X server, from starting the process to what the user sees:
// - the program signed out, to its first frame painted on screen (the welcome screen);
// - the program signed in (a session in the real Secret Service, 50 sites from the stand-in
//   backend, nothing mounted), to the site list's cards painted on screen;
// - a bare toolkit window, to its first frame painted on screen.
// Both are read off the screen's pixels. The times at which the windows were mapped (still
// black) are printed too. The three take turns in each round, so that a change of the
// machine's load falls on all of them. Prints every run, the medians, their ratios and the
// load average.
#include "core/registry.h"
#include "core/session_manager.h"
#include "core/settings_store.h"
#include "platform/impl/keychain_secure_store.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/xvfb_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {
using Seen = std::function<bool(const XvfbDisplay&, std::uint32_t window)>;

struct Subject {
    const char* label;
    QString program;
    QString title;
    Seen seen;           // what counts as arrived, once the window is on screen
    QString home;        // the program's home; empty: a fresh one for each run
    QString backendBase; // the backend's address; empty: a closed port
};

// The site list's cards are white in both themes on the page's dark gradient. A column of
// pixels just inside the cards' left edge (the page's margin is 24) is white from a card's top
// to its bottom, and not between cards: three such runs are three cards on screen.
bool cardsPainted(const XvfbDisplay& display, std::uint32_t window) {
    const QImage column = display.grab(window, QRect(30, 0, 1, display.geometry(window).height()));
    int cards = 0;
    int run = 0;
    for (int y = 0; y <= column.height(); ++y) {
        if (y < column.height() && column.pixel(0, y) == 0xffffffffu) {
            ++run;
            continue;
        }
        cards += run >= 40 ? 1 : 0;
        run = 0;
    }
    return cards >= 3;
}

// A window is mapped black and shows its first frame once the program paints it. Half of the
// middle row no longer black is that frame on screen (neither the welcome screen nor the bare
// window's plain background is black there).
bool framePainted(const XvfbDisplay& display, std::uint32_t window) {
    const QRect area = display.geometry(window);
    const QImage row = display.grab(window, QRect(0, area.height() / 2, area.width(), 1));
    int lit = 0;
    for (int x = 0; x < row.width(); ++x) {
        lit += (row.pixel(x, 0) & 0xffffffu) != 0 ? 1 : 0;
    }
    return row.width() > 0 && lit * 2 > row.width();
}

// Milliseconds from starting the program until its window was mapped and until
// `subject.seen`; -1 when not within a minute.
struct Times {
    double mapped = -1;
    double seen = -1;
};
Times timeToSeen(const XvfbDisplay& display, const Subject& subject) {
    QTemporaryDir fresh;
    QProcessEnvironment environment =
        display.programEnvironment(subject.home.isEmpty() ? fresh.path() : subject.home);
    if (!subject.backendBase.isEmpty()) {
        environment.insert(QStringLiteral("QUELTA_API_BASE"), subject.backendBase);
        environment.insert(QStringLiteral("QUELTA_PROFILE_BASE"), subject.backendBase);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(subject.program, {});
    std::optional<std::uint32_t> window;
    Times times;
    while (timer.elapsed() < 60000) {
        const double now = timer.nsecsElapsed() / 1e6;
        window = display.viewableWindow(subject.title);
        if (window && times.mapped < 0) {
            times.mapped = now;
        }
        if (window && subject.seen(display, *window)) {
            times.seen = now;
            break;
        }
        QThread::msleep(1);
    }
    if (window) {
        display.requestClose(*window);
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ')
                                          : QByteArray("unknown");
}

// The stand-in backend on a thread of its own, so that it answers while the bench polls the
// screen: 50 sites and the owner's profile.
class Backend {
public:
    Backend() {
        _thread.start();
        _context.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_context,
            [this] {
                _backend = std::make_unique<FakeBackend>();
                _sites = std::make_unique<FakeSiteApi>(*_backend);
                for (int i = 1; i <= 50; ++i) {
                    _sites->addSite({QStringLiteral("site-%1").arg(i),
                                     QStringLiteral("Studio site number %1").arg(i),
                                     QStringLiteral("site%1.example.com").arg(i), QString(),
                                     QString()});
                }
                _backend->on("GET", QStringLiteral("/api/profile/info/json/"),
                             FakeReply::json(R"({"result":"ok","uid":"1001","username":"owner",)"
                                             R"("email":"owner@example.com","locale":"en"})"));
                _base = _backend->baseUrl().toString();
            },
            Qt::BlockingQueuedConnection);
    }
    ~Backend() {
        QMetaObject::invokeMethod(
            &_context,
            [this] {
                _sites.reset();
                _backend.reset();
            },
            Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    QString base() const { return _base; }

private:
    QThread _thread;
    QObject _context;
    std::unique_ptr<FakeBackend> _backend;
    std::unique_ptr<FakeSiteApi> _sites;
    QString _base;
};

// Saves a signed-in session for the program started with `home`, as a sign-in does: the user
// id in its settings file, the login key (a dummy) in the session's Secret Service. The
// signed-out starts read the same Secret Service; with no user id stored they stay signed out.
bool signIn(const XvfbDisplay& display, const QString& home) {
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME",
            display.programEnvironment(home).value(QStringLiteral("XDG_DATA_HOME")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Quelta"));
    QCoreApplication::setApplicationName(QStringLiteral("Quelta Drovi"));
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    qputenv("XDG_DATA_HOME", savedDataHome);
    if (!QDir().mkpath(dataDir)) {
        return false;
    }
    auto& registry = Registry::instance();
    registry.setSettings(std::make_unique<SettingsStore>(QDir(dataDir).filePath("settings.json")));
    registry.setSecureStore(std::make_unique<KeychainSecureStore>(QStringLiteral("Quelta Drovi")));
    try {
        awaitTask(SessionManager::saveSession(1001, QStringLiteral("bench-login-key"), std::nullopt,
                                              QStringLiteral("owner@example.com")));
        return awaitTask(SessionManager::isSignedIn());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no session saved: %s\n", error.what());
        return false;
    }
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    XvfbDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.errorString()));
        return 1;
    }
    QTemporaryDir signedInHome;
    if (!signIn(display, signedInHome.path())) {
        return 1;
    }
    const Backend backend;
    const QString program = QStringLiteral(QUELTA_BINARY_DIR "/host/quelta-drovi");
    const QString title = QStringLiteral("Quelta Drovi");
    const Subject subjects[] = {
        {"signed out", program, title, framePainted, {}, {}},
        {"signed in", program, title, cardsPainted, signedInHome.path(), backend.base()},
        {"bare window",
         QCoreApplication::applicationDirPath() + "/bench_bare_window",
         QStringLiteral("Bare window"),
         framePainted,
         {},
         {}},
    };
    const QByteArray loadBefore = loadAverage();
    // One start of each first, so that all find their files in the page cache.
    for (const Subject& subject : subjects) {
        timeToSeen(display, subject);
    }
    std::vector<std::vector<double>> seen(std::size(subjects));
    std::vector<std::vector<double>> mapped(std::size(subjects));
    for (int i = 0; i < runs; ++i) {
        for (size_t s = 0; s < std::size(subjects); ++s) {
            const Times times = timeToSeen(display, subjects[s]);
            if (times.seen < 0) {
                std::printf("%s: not seen within a minute\n", subjects[s].label);
                return 1;
            }
            seen[s].push_back(times.seen);
            mapped[s].push_back(times.mapped);
        }
    }
    std::vector<double> medians;
    for (size_t s = 0; s < std::size(subjects); ++s) {
        std::printf("%-12s", subjects[s].label);
        for (const double ms : seen[s]) {
            std::printf(" %6.1f", ms);
        }
        medians.push_back(median(seen[s]));
        std::printf("  ms; median %.1f ms (window mapped at %.1f ms)\n", medians.back(),
                    median(mapped[s]));
    }
    std::printf("signed out, start to first frame: %.1f ms against %.1f ms for a bare window "
                "(%.2fx; target within 2x)\n",
                medians[0], medians[2], medians[0] / medians[2]);
    std::printf("signed in, start to the site list's cards painted: %.1f ms against %.1f ms for a "
                "bare window (%.2fx; target within 4x)\n",
                medians[1], medians[2], medians[1] / medians[2]);
    std::printf("load average before %s, after %s\n", loadBefore.constData(),
                loadAverage().constData());
    return 0;
}
