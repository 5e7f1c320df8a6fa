#pragma once

#include "drive/webdav_exception.h"
#include "drive/webdav_item.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The client of the connected site's cloud drive, a WebDAV share: the stored connection, the
// probe, and the file operations. Requests go straight to the drive's server with Basic
// authentication. Every operation reads the connection when it starts, so one started before
// a logout finishes with the credentials it read.
class QObject;

class WebDAVService {
public:
    static WebDAVService& instance();
    // Drops the singleton; the next instance() starts with every field none (tests).
    static void resetInstance();

    const std::optional<QString>& host() const { return _host; }
    const std::optional<QString>& username() const { return _username; }
    const std::optional<QString>& token() const { return _token; }
    const std::optional<QString>& pageId() const { return _pageId; }
    const std::optional<QString>& label() const { return _label; }
    // "sites/<username>/", the site's folder as the drive server files it.
    std::optional<QString> remotePath() const;

    // Loads the stored connection; clears the keys of the older sandbox mode.
    QCoro::Task<void> init();
    // Forgets the connection, in memory at once, then in the stores.
    QCoro::Task<void> logout();
    // Probes the drive and, when it accepts the credentials, makes it the connected drive.
    QCoro::Task<bool> connect(QString url, QString username, QString token, QString label,
                              QString pageId);
    // The same probe without taking the drive: true accepted, false refused.
    static QCoro::Task<bool> validate(QString url, QString username, QString token);

    QCoro::Task<QList<WebDAVItem>> listItems(QString path);
    // Never fails: none when there is no connection, no answer or no figure.
    QCoro::Task<std::optional<WebDAVQuota>> fetchQuota();
    QCoro::Task<void> createFolder(QString parent, QString name);
    QCoro::Task<void> uploadFile(QString parent, QString name, QByteArray bytes);
    // The same write, replacing only the version `expected` of the file: when the drive holds
    // another one (or a file that was not there), it fails with WebDAVChangedException and
    // writes nothing. The versions are compared just before the PUT, which also carries a
    // strong entity tag as If-Match for the servers that honour it.
    QCoro::Task<void> uploadFile(QString parent, QString name, QByteArray bytes,
                                 WebDAVVersion expected);
    // The version of the file `path` now (a Depth 0 PROPFIND): one that does not exist when the
    // server does not have the file. Fails with the download's texts, cancelled and bounded as
    // the download is.
    QCoro::Task<WebDAVVersion> fileVersion(QString path, const QObject* cancel = nullptr);
    // None when the server does not have the file. With `limit`, a file of more bytes is not
    // read further: the download stops with WebDAVTooLargeException. The request is aborted
    // when `cancel`, if given, is destroyed; it fails when nothing has arrived for 60 seconds.
    QCoro::Task<std::optional<QByteArray>>
    downloadFile(QString path, std::optional<qint64> limit = {}, const QObject* cancel = nullptr);
    QCoro::Task<void> deleteItem(QString path);

    // Streaming forms of upload and download for large files: the same requests, rules and
    // errors, with the body read from or written to a local file instead of memory. The
    // download is written to `localPath` only when complete; false when the server does not
    // have the file.
    QCoro::Task<void> uploadLocalFile(QString parent, QString name, QString localPath);
    QCoro::Task<bool> downloadToFile(QString path, QString localPath);

    static bool isReadOnlyPath(const QString& path);
    static bool isHidden(const QString& name);

    static QString _basicAuth(const QString& username, const QString& token);
    QHash<QByteArray, QByteArray> _authHeaders() const;
    void _requireConnection() const;
    static void _requireWritable(const QString& path);
    QUrl _resolve(const QString& path) const;

private:
    WebDAVService() = default;
    // The checks of a write of `name` into the folder `parent`, in their order; then the
    // target's path from the drive's root.
    QString _writeTarget(const QString& parent, const QString& name) const;

    std::optional<QString> _host;
    std::optional<QString> _username;
    std::optional<QString> _token;
    std::optional<QString> _pageId;
    std::optional<QString> _label;
};
