/*
 * Resolves a site's cloud drive token and either connects the drive browser to it or hands back
 * mount credentials. Both paths first try the token saved in the secure store under a per-page
 * key, unless `rotate` is set. When that token is refused or invalid it is forgotten, and
 * `_access` asks the backend for a token. Backend failures are turned into CloudDriveException: a
 * missing domain becomes needsDomain, and a token the server holds but will not show becomes
 * needsRotation. A newly obtained token is saved before anything uses it.
 */
#include "drive/cloud_drive_service.h"

#include "core/secrets.h"
#include "drive/webdav_exception.h"
#include "drive/webdav_service.h"
#include "drive/website_service.h"

// The `error` case and any unlisted value both reach the final return, so every value maps to a
// string.
QString toString(CloudDriveFailure failure) {
    switch (failure) {
    case CloudDriveFailure::needsDomain:
        return QStringLiteral("CloudDriveFailure.needsDomain");
    case CloudDriveFailure::needsRotation:
        return QStringLiteral("CloudDriveFailure.needsRotation");
    case CloudDriveFailure::error:
        break;
    }
    return QStringLiteral("CloudDriveFailure.error");
}

namespace {
const QString needsDomainText = QStringLiteral(
    "This touchpoint has no domain yet. Connect a domain first: the Cloud Drive is the site "
    "folder, and without a domain there is none.");

// Raised when the backend answers without a token, since only a new token can then be obtained.
CloudDriveException alreadyExists(const QString& username) {
    return CloudDriveException(CloudDriveFailure::needsRotation,
                               QStringLiteral("A Cloud Drive token already exists for ") +
                                   username +
                                   QStringLiteral(", but the server only keeps its hash and "
                                                  "cannot show it again."));
}

// Used by `resolve` once a saved token fails validation and has been forgotten.
CloudDriveException noLongerValid(const QString& username) {
    return CloudDriveException(CloudDriveFailure::needsRotation,
                               QStringLiteral("The Cloud Drive token for ") + username +
                                   QStringLiteral(" is no longer valid (rotated elsewhere). "
                                                  "Generate a new one to mount this site."));
}

// The saved token when there is a non-empty one.
QCoro::Task<std::optional<QString>> usableSavedToken(const QString& pageId) {
    std::optional<QString> saved = co_await CloudDriveService::savedToken(pageId);
    // A stored empty string counts as no token, so callers go straight to asking the backend.
    if (saved && saved->isEmpty()) {
        saved.reset();
    }
    co_return saved;
}
} // namespace

QString CloudDriveService::tokenKey(const QString& pageId) {
    return QStringLiteral("drovi_drive_token_") + pageId;
}

QCoro::Task<std::optional<QString>> CloudDriveService::savedToken(QString pageId) {
    co_return co_await Secrets::read(tokenKey(pageId));
}

QCoro::Task<void> CloudDriveService::_saveToken(QString pageId, QString token) {
    co_await Secrets::write(tokenKey(pageId), std::move(token));
}

QCoro::Task<void> CloudDriveService::forgetToken(QString pageId) {
    co_await Secrets::remove(tokenKey(pageId));
}

QCoro::Task<WebdavAccess> CloudDriveService::_access(QString pageId, bool rotate) {
    WebdavAccess access;
    std::optional<QString> failure;
    // Any exception is reduced to its text here and inspected after the handler, so every backend
    // failure leaves as a CloudDriveException.
    try {
        access = co_await WebsiteService::fetchWebdavAccess(pageId, rotate);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) {
        // A substring match: any failure text containing "needs_domain" becomes needsDomain with
        // the fixed explanation.
        if (failure->contains(QStringLiteral("needs_domain"))) {
            throw CloudDriveException(CloudDriveFailure::needsDomain, needsDomainText);
        }
        throw CloudDriveException(CloudDriveFailure::error, *failure);
    }
    // An access without a token means the server already keeps one it cannot show again.
    if (!access.hasToken()) {
        throw alreadyExists(access.username);
    }
    co_return access;
}

QCoro::Task<void> CloudDriveService::connect(QString label, QString pageId, bool rotate) {
    WebDAVService& drive = WebDAVService::instance();
    if (!rotate) {
        if (const std::optional<QString> saved = co_await usableSavedToken(pageId)) {
            bool refused = false;
            try {
                const WebdavAccess access = co_await WebsiteService::fetchWebdavAccess(pageId);
                // Any exception other than a refusal propagates, and the saved token stays stored.
                co_await drive.connect(access.host, access.username, *saved, label, pageId);
            } catch (const WebDAVRejectedException&) {
                // Only a refusal gives the token up: the backend keeps just its hash, so one
                // lost to a network fault could only be replaced by a new token, which stops
                // this one on a mounted drive and for every agent.
                refused = true;
            }
            if (!refused) {
                co_return;
            }
            // After a refusal the flow falls through to `_access` with `rotate` still false, which
            // throws needsRotation if the backend shows no token.
            co_await forgetToken(pageId);
        }
    }
    const WebdavAccess access = co_await _access(pageId, rotate);
    // Saved before the probe: after a rotation the old token is already dead, and this is the
    // only copy of the new one.
    co_await _saveToken(pageId, access.token);
    co_await drive.connect(access.host, access.username, access.token, label, pageId);
}

QCoro::Task<DriveCredentials> CloudDriveService::resolve(QString pageId, bool rotate) {
    if (!rotate) {
        if (const std::optional<QString> saved = co_await usableSavedToken(pageId)) {
            const WebdavAccess access = co_await WebsiteService::fetchWebdavAccess(pageId);
            // Unlike `connect`, a failed check has no fallback: the token is dropped and the
            // caller must rotate.
            if (co_await WebDAVService::validate(access.host, access.username, *saved)) {
                co_return DriveCredentials{pageId, access.host, access.username, *saved};
            }
            co_await forgetToken(pageId);
            throw noLongerValid(access.username);
        }
    }
    const WebdavAccess access = co_await _access(pageId, rotate);
    // Saved at once: the mount itself is the test of a new token.
    co_await _saveToken(pageId, access.token);
    co_return DriveCredentials{pageId, access.host, access.username, access.token};
}
