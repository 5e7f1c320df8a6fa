#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

// Reading and writing the files a test looks at, and waiting for one to change.
namespace TestFiles {

// The bytes of `path`, empty when it cannot be read.
QByteArray readFile(const QString& path);
// Writes `bytes` to `path`, making its folder; false (and a log line) when it fails.
bool writeFile(const QString& path, const QByteArray& bytes);
// Waits until `path` holds `bytes`, at most `bound`; true when it does.
bool waitForContent(const QString& path, const QByteArray& bytes,
                    std::chrono::milliseconds bound = std::chrono::seconds(30));

} // namespace TestFiles
