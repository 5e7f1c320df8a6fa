// Runs the local stand-in platform until stopped, and prints how to reach it.
#include "demo_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// SIGTERM and SIGINT end the event loop through a pipe, so the drives' rclone processes are
// stopped on the way out.
int signalPipe[2] = {-1, -1};
// Only write is called, which is async-signal-safe; the byte arrives at the other end of the
// socket pair, where the notifier sees it inside the event loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString dataDir = QDir::home().filePath(".cache/quelta-dev-platform");
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--data");
    // Index 0 is the program itself, so a match there is ignored; "--data" given last has no value
    // and leaves the default.
    if (at > 0 && at + 1 < args.size()) {
        dataDir = args.at(at + 1);
    }
    QDir().mkpath(dataDir);

    DemoPlatform platform(dataDir);
    if (!platform.start()) {
        std::fprintf(stderr, "dev-platform: a drive did not start: %s\n",
                     qPrintable(platform.errorString()));
        return 1;
    }
    // Opened before the handlers are installed, so a signal never writes to a descriptor that is
    // still -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return 1;
    }
    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const QString base = platform.baseUrl().toString();
    std::printf("Local stand-in platform at %s (site files in %s)\n", qPrintable(base),
                qPrintable(QDir(dataDir).filePath("sites")));
    std::printf("Sign in with username: %s  password: %s\n", qPrintable(platform.username()),
                qPrintable(platform.password()));
    std::printf("Drives at %s, below sites/<user name>/\n",
                qPrintable(platform.driveEndpoint().toString()));
    // Fixed-prefix lines, READY last; the flush sends them even when stdout is a pipe and so fully
    // buffered.
    std::printf("DRIVES %s\n", qPrintable(platform.driveEndpoint().toString()));
    std::printf("READY %s\n", qPrintable(base));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
