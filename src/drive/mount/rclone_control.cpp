/*
 * Builds, stores and uses the remote control of an rclone mount. create picks a loopback port and
 * a key, save and saveHtpasswd write them to files for a later run and for rclone, arguments
 * points rclone at the htpasswd file, and exchange posts authenticated JSON requests to that port.
 * The static helpers read rclone's per-file cache records under the vfsMeta folder to tell which
 * changes have not reached the server yet.
 */
#include "drive/mount/rclone_control.h"

#include "core/registry.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpServer>

// The same user name goes into the htpasswd line and into every request's Basic authorization
// header, so the key is the only part that differs between mounts.
static const QByteArray rcUser = "quelta";

RcloneControl RcloneControl::create(QString target) {
    RcloneControl control;
    QTcpServer probe;
    // The port is free now; rclone, which binds it a moment later, ends at once if it is not.
    if (probe.listen(QHostAddress::LocalHost, 0)) {
        control.port = probe.serverPort();
    }
    probe.close();
    // 24 random bytes are filled as six 32-bit words, then base64url-encoded into a 32-character
    // key with no padding.
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()),
                                          random.size() / sizeof(quint32));
    control.key = QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding));
    control.target = std::move(target);
    return control;
}

// QSaveFile replaces `path` only on commit; commit returns false if any write failed, and the
// earlier file then stays as it was.
static bool saveOwnerOnly(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(bytes);
    return file.commit();
}

std::optional<RcloneControl> RcloneControl::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Damaged JSON yields an empty object, so the port reads as 0 and the key as empty, and the
    // check below refuses the record.
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    RcloneControl control;
    const int port = saved.value(QStringLiteral("port")).toInt();
    control.key = saved.value(QStringLiteral("key")).toString();
    control.target = saved.value(QStringLiteral("target")).toString();
    // Only the port and the key are checked; an empty target is accepted.
    if (port <= 0 || port > 65535 || control.key.isEmpty()) {
        return std::nullopt;
    }
    control.port = static_cast<quint16>(port);
    return control;
}

bool RcloneControl::save(const QString& path) const {
    const QJsonObject saved{{QStringLiteral("port"), port},
                            {QStringLiteral("key"), key},
                            {QStringLiteral("target"), target}};
    return saveOwnerOnly(path, QJsonDocument(saved).toJson(QJsonDocument::Compact));
}

bool RcloneControl::saveHtpasswd(const QString& path) const {
    // This is htpasswd's {SHA} form: the base64 of the key's 20-byte SHA-1 digest, 28 characters,
    // after "quelta:".
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return saveOwnerOnly(path, rcUser + ":{SHA}" + hash.toBase64() + "\n");
}

QStringList RcloneControl::arguments(const QString& htpasswdPath) const {
    return {QStringLiteral("--rc"), QStringLiteral("--rc-addr"),
            QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--rc-htpasswd"),
            htpasswdPath};
}

QCoro::Task<RcloneControl::Reply> RcloneControl::exchange(QString method, QJsonObject params,
                                                          std::chrono::milliseconds bound) const {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(method)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Basic " + (rcUser + ":" + key.toUtf8()).toBase64());
    // Redirects are not followed, so one arrives as a non-200 status with no body.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = QJsonDocument(params).toJson(QJsonDocument::Compact);
    std::unique_ptr<QNetworkReply> reply(Registry::instance().network().post(request, body));
    // When the bound runs out, the reply is aborted and an empty, unsettled Reply is returned.
    // Callers read that as a slow rclone rather than an ended one.
    co_await qCoro(reply.get()).waitForFinished(bound);
    Reply answer;
    if (!reply->isFinished()) {
        reply->abort();
        co_return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.refused = reply->error() == QNetworkReply::ConnectionRefusedError;
    // A reply is settled by any HTTP status or by a refused connection. For example, a 401 for
    // another key is settled with no body, while a timeout or another network error without a
    // status is not.
    answer.settled = status.isValid() || answer.refused;
    // Only a 200 carrying a JSON object gives a body; an array, invalid JSON or any other status
    // leaves it empty.
    if (reply->error() == QNetworkReply::NoError && status.toInt() == 200) {
        const QJsonDocument json = QJsonDocument::fromJson(reply->readAll());
        if (json.isObject()) {
            answer.body = json.object();
        }
    }
    co_return answer;
}

QCoro::Task<std::optional<QJsonObject>> RcloneControl::call(QString method, QJsonObject params,
                                                            std::chrono::milliseconds bound) const {
    co_return (co_await exchange(std::move(method), std::move(params), bound)).body;
}

// An unreadable or damaged record counts here as no change, whereas recordedChange reports it as
// unsure.
static bool holdsLocalChange(const QString& metaPath) {
    QFile meta(metaPath);
    if (!meta.open(QIODevice::ReadOnly)) {
        return false;
    }
    return QJsonDocument::fromJson(meta.readAll())
        .object()
        .value(QStringLiteral("Dirty"))
        .toBool(false);
}

QString RcloneControl::metaDirIn(const QString& cacheDir) {
    return cacheDir + QStringLiteral("/vfsMeta/quelta");
}

// Whether the record `metaPath` tells a change; none when it is there but cannot be read.
static std::optional<bool> recordedChange(const QString& metaPath) {
    QFile meta(metaPath);
    if (!meta.open(QIODevice::ReadOnly)) {
        // A missing record means no change; one that exists but cannot be opened is unsure.
        return meta.exists() ? std::nullopt : std::optional<bool>(false);
    }
    const QJsonDocument record = QJsonDocument::fromJson(meta.readAll());
    if (!record.isObject()) {
        return std::nullopt;
    }
    return record.object().value(QStringLiteral("Dirty")).toBool(false);
}

std::optional<bool> RcloneControl::pathHasLocalChange(const QString& cacheDir,
                                                      const QString& remote) {
    const QString path = metaDirIn(cacheDir) + QLatin1Char('/') + remote;
    // A path that is not a folder is read as a single record, so a path with no record at all
    // gives false.
    if (!QFileInfo(path).isDir()) {
        return recordedChange(path);
    }
    bool unsure = false;
    QDirIterator files(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const std::optional<bool> changed = recordedChange(files.next());
        // The walk returns at the first change. Otherwise any unreadable record leaves the answer
        // unsure; for example, two clean records and one being rewritten give none.
        if (changed == true) {
            return true;
        }
        unsure = unsure || !changed;
    }
    return unsure ? std::nullopt : std::optional<bool>(false);
}

QString RcloneControl::dataDirIn(const QString& cacheDir) {
    return cacheDir + QStringLiteral("/vfs/quelta");
}

RcloneControl::LocalChanges RcloneControl::localChanges(const QString& cacheDir,
                                                        const QStringList& among) {
    const QDir meta(metaDirIn(cacheDir));
    LocalChanges changes;
    // Each top-level folder of the records is one site's folder inside the mount; symbolic links
    // are skipped.
    const QStringList tops =
        meta.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& top : tops) {
        const bool served = among.contains(top);
        QDirIterator files(meta.filePath(top), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (!holdsLocalChange(file)) {
                continue;
            }
            // For a served site, one change is all that matters. For any other folder, every
            // changed file is listed relative to the records folder with the site first, e.g.
            // "other/a.txt".
            if (served) {
                // One change is enough to name the site.
                changes.sites.append(top);
                break;
            }
            changes.stranded.append(meta.relativeFilePath(file));
        }
    }
    return changes;
}

qint64 RcloneControl::pendingUploads(const QJsonObject& stats) {
    const QJsonObject cache = stats.value(QStringLiteral("diskCache")).toObject();
    // A missing field reads as 0, so an answer without diskCache counts as no pending uploads.
    return cache.value(QStringLiteral("uploadsInProgress")).toInteger() +
           cache.value(QStringLiteral("uploadsQueued")).toInteger();
}
