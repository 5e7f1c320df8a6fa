#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The remote control of one rclone mount: rclone answers on a loopback port chosen for it, and
// only to a random key whose hash alone is given to rclone (in a file of the support folder,
// never on its command line). The port, the key and the mount target are kept in the support
// folder too, so that a later run of the program can find an rclone it left behind.
class RcloneControl {
public:
    quint16 port = 0;
    QString key;
    QString target;

    // A free loopback port and a fresh key.
    static RcloneControl create(QString target);

    // Reads what `save` wrote; none when the file is missing or damaged.
    static std::optional<RcloneControl> load(const QString& path);
    // Writes the port, the key and the target, readable by the user alone.
    bool save(const QString& path) const;
    // Writes the key's hash in the htpasswd form that rclone reads.
    bool saveHtpasswd(const QString& path) const;
    // The options that turn rclone's remote control on with this key.
    QStringList arguments(const QString& htpasswdPath) const;

    // What a call brought back: rclone's JSON object, or none; `settled` tells a sure answer
    // (a reply of any kind, or nothing listening on the port) from no answer within the bound.
    struct Reply {
        std::optional<QJsonObject> body;
        bool settled = false;
        bool refused = false; // nothing listens on the port
    };
    QCoro::Task<Reply> exchange(QString method, QJsonObject params,
                                std::chrono::milliseconds bound) const;
    // The body of `exchange`: none when rclone did not answer with a JSON object in time (not
    // running, another key, an error status, or slow).
    QCoro::Task<std::optional<QJsonObject>> call(QString method, QJsonObject params,
                                                 std::chrono::milliseconds bound) const;

    // What rclone's cache holds that has not reached the server, written or still being
    // written: the sites among `sites` (top-level folders) with such changes, and the changed
    // files outside them (their paths inside the mount, site folder first), which no upstream
    // of that mount can upload. `cacheDir` is the folder given to rclone as --cache-dir. Reads
    // one small file per cached file: call it off the event loop.
    struct LocalChanges {
        QStringList sites;
        QStringList stranded;
    };
    static LocalChanges localChanges(const QString& cacheDir, const QStringList& sites);
    // The folder of the cached files' contents, under their paths inside the mount.
    static QString dataDirIn(const QString& cacheDir);
    // The folder of their records (one small JSON file per cached file), under the same paths.
    static QString metaDirIn(const QString& cacheDir);
    // Whether rclone's cache holds a change of `remote` (a path inside the mount, the site's
    // folder first: the file, or anything below the folder) that has not reached the server;
    // none while a record cannot be read (rclone rewrites one in place).
    static std::optional<bool> pathHasLocalChange(const QString& cacheDir, const QString& remote);
    // The uploads that rclone's answer to vfs/stats counts as running or queued.
    static qint64 pendingUploads(const QJsonObject& stats);
};
