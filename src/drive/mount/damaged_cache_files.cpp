/*
 * Checks each cached data file for a record at the same relative path in the metadata folder that
 * parses as a JSON object. A file without one is moved into keptDir under that path, its record is
 * removed, and its relative path is returned.
 */
#include "drive/mount/damaged_cache_files.h"

#include "drive/mount/rclone_control.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

static bool readable(const QString& recordPath) {
    QFile record(recordPath);
    return record.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(record.readAll()).isObject();
}

// `path`, or the first of "name (2)", "name (3)" ... that is free.
static QString freePath(const QString& path) {
    // Example: when "a/b.txt" is taken, "a/b (2).txt" is tried, then "a/b (3).txt". For "x.tar.gz"
    // the stem is "x.tar" and the suffix ".gz".
    if (!QFileInfo::exists(path)) {
        return path;
    }
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(info.completeBaseName());
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
}

QStringList DamagedCacheFiles::keepAside(const QString& cacheDir, const QString& keptDir) {
    const QDir data(RcloneControl::dataDirIn(cacheDir));
    const QDir records(RcloneControl::metaDirIn(cacheDir));
    QStringList kept;
    // Hidden files are included; symbolic links are skipped.
    QDirIterator files(data.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString inMount = data.relativeFilePath(file);
        const QString record = records.filePath(inMount);
        if (readable(record)) {
            continue;
        }
        const QString target = freePath(QDir(keptDir).filePath(inMount));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::rename(file, target)) {
            // Left where it is: rclone may still delete it, but nothing here does.
            continue;
        }
        // The record is removed only after its file has moved.
        QFile::remove(record);
        kept.append(inMount);
    }
    return kept;
}
