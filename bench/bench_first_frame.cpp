// Start-up time on a private X server: from starting the process to its main window being
// on screen, for the program (signed out, so the welcome screen) and for a bare toolkit
// window. The program maps its window only once its first frame is painted; the bare window
// maps before its first paint, which favours it slightly. Prints every run and the medians.
#include "support/xvfb_display.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {
// Milliseconds until the window titled `title` is viewable, or -1.
double firstFrame(const XvfbDisplay& display, const QString& program, const QString& title) {
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(display.programEnvironment(home.path()));
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    const auto window = display.waitForViewableWindow(title, 60s, 1ms);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (window) {
        display.requestClose(*window);
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    return window ? elapsed : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    XvfbDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.errorString()));
        return 1;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    const struct {
        const char* label;
        QString program;
        QString title;
    } subjects[] = {
        {"Quelta Drovi", QStringLiteral(QUELTA_BINARY_DIR "/host/quelta-drovi"),
         QStringLiteral("Quelta Drovi")},
        {"bare window", dir + QStringLiteral("/bench_bare_window"), QStringLiteral("Bare window")},
    };
    // One start of each first, so that both find the files in the page cache.
    for (const auto& subject : subjects) {
        firstFrame(display, subject.program, subject.title);
    }
    std::vector<double> medians;
    for (const auto& subject : subjects) {
        std::vector<double> times;
        std::printf("%-14s", subject.label);
        for (int i = 0; i < runs; ++i) {
            const double ms = firstFrame(display, subject.program, subject.title);
            if (ms < 0) {
                std::printf(" (no window)\n");
                return 1;
            }
            times.push_back(ms);
            std::printf(" %6.1f", ms);
            std::fflush(stdout);
        }
        medians.push_back(median(times));
        std::printf("  ms; median %.1f ms\n", medians.back());
    }
    std::printf("start to first frame: %.1f ms against %.1f ms for a bare window (%.2fx)\n",
                medians[0], medians[1], medians[0] / medians[1]);
    return 0;
}
