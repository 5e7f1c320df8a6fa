#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the user should know after a mount operation that succeeded; each is given once, and
// written to the console as well.
class MountNotices {
public:
    // Changes in the cache that no mounted site can upload, their contents in `dataDir`; the
    // same set again is not told again.
    void tellStranded(const QStringList& stranded, const QString& dataDir);
    // Cached files moved out of rclone's way into `keptDir`.
    void tellKeptAside(const QStringList& moved, const QString& keptDir);
    std::optional<QString> take();

private:
    QStringList _strandedTold;
    std::optional<QString> _notice;
};
