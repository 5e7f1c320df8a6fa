#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QString>

// What the relay saw of each upload. rclone's WebDAV backend deletes a file on the drive a
// moment after any failed upload of it, an overwrite as much as a new file, while the change
// stays in its cache to be sent again: so the DELETE that follows a failed PUT of the same path
// is not passed on, and the file on the drive stays as it was. A DELETE with no failed upload
// pending goes through. The uploads that failed are kept, with why, until that file is sent,
// deleted or moved.
class UploadOutcomes {
public:
    // Why an upload failed: the drive's status, or none when no status came.
    enum class Cut { none, connection, unreachable };
    struct Failure {
        int status = 0;
        Cut cut = Cut::none;
        qint64 at = 0; // milliseconds since the epoch
    };

    // `path` is a path on the drive of the site `site`, decoded.
    void uploadFailed(const QString& site, const QString& path, Failure failure);
    void uploadDone(const QString& site, const QString& path);
    // True when this DELETE follows a failed upload of the same path: it is to be answered as
    // done and not passed on. Once only: the next DELETE of that path goes through.
    bool holdDelete(const QString& site, const QString& path);
    // After a DELETE or a MOVE that the drive carried out: the failures at or below `path` are
    // gone, or now stand at `to`.
    void removed(const QString& site, const QString& path);
    void moved(const QString& site, const QString& path, const QString& to);

    // The uploads that failed, each as an object with "site", "path", "status" (0 when none came),
    // "cut" ("connection", "unreachable" or absent), "at", and "deleteHeld" once the DELETE
    // that followed was kept from the drive.
    QJsonArray failures() const;

    // How long after a failed upload its DELETE is still taken for rclone's own.
    static constexpr std::chrono::seconds deleteWindow{60};

private:
    struct Entry {
        Failure failure;
        // The DELETE that rclone sends after the failure, until it comes or the window closes.
        std::optional<QDeadlineTimer> deleteDue;
        bool deleteHeld = false;
    };
    static QString keyOf(const QString& site, const QString& path);
    QHash<QString, Entry> _entries;
};
