#pragma once

#include <QString>
#include <QStringList>

// rclone deletes a cached file whose record it cannot read (a record left empty when rclone was
// ended while rewriting it), and with it a change that never reached the server. Such files are
// moved out of the cache before rclone starts on it.
class DamagedCacheFiles {
public:
    // Moves every file of rclone's cache `cacheDir` whose record is missing or unreadable to the
    // same path under `keptDir`, and drops its record. Returns the files moved (their paths
    // inside the mount, site folder first). Reads one small file per cached file: call it off
    // the event loop, with no rclone running on that cache.
    static QStringList keepAside(const QString& cacheDir, const QString& keptDir);
};
