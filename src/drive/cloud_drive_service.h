#pragma once

#include "drive/cloud_drive_exception.h"
#include "drive/drive_credentials.h"
#include "drive/webdav_access.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The road from a site to its cloud drive. The backend shows a drive token only once, when it
// makes or replaces it, so one token per site is kept in the secure store and tried first.
// With `rotate` the saved token is skipped and a new one asked for, which stops the previous
// one everywhere at once, a mounted drive included.
class CloudDriveService {
public:
    static QString tokenKey(const QString& pageId);

    static QCoro::Task<std::optional<QString>> savedToken(QString pageId);
    static QCoro::Task<void> _saveToken(QString pageId, QString token);
    static QCoro::Task<void> forgetToken(QString pageId);

    // A drive access that holds a token, or CloudDriveException.
    static QCoro::Task<WebdavAccess> _access(QString pageId, bool rotate);

    // Makes the site's drive the connected drive of the drive browser.
    static QCoro::Task<void> connect(QString label, QString pageId, bool rotate = false);
    // The credentials to mount the site's drive with; a saved token is only tested.
    static QCoro::Task<DriveCredentials> resolve(QString pageId, bool rotate = false);
};
