// Lifts what test programs that were killed left behind (their mounts, rclone and other
// processes, and temporary folders with credentials), as their records in the build name them.
// The test run's cleanup runs it.

#include "support/test_leftovers.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList done = TestLeftovers::liftAbandoned();
    for (const QString& line : done) {
        std::printf("%s\n", qPrintable(line));
    }
    std::printf("%lld leftovers of killed test programs lifted\n",
                static_cast<long long>(done.size()));
    return 0;
}
