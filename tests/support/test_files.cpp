/*
 * Test helpers that read a whole file, write one after making its folder, and poll a file until it
 * holds given bytes.
 */
#include "support/test_files.h"

#include "support/await_task.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

QByteArray TestFiles::readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestFiles::writeFile(const QString& path, const QByteArray& bytes) {
    // If the folder cannot be made, that shows up as the open failure below.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qInfo() << "cannot write" << path << f.errorString();
        return false;
    }
    // Success needs every byte written, a flush, and no error after closing.
    const bool written = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

bool TestFiles::waitForContent(const QString& path, const QByteArray& bytes,
                               std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    // Polls every 50 ms while the event loop runs; the final read decides, so content that lands
    // right at the deadline still counts.
    while (readFile(path) != bytes && !deadline.hasExpired()) {
        awaitTask(QCoro::sleepFor(50ms));
    }
    return readFile(path) == bytes;
}
