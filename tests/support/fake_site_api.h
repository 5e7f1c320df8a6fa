#pragma once

#include "support/fake_backend.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <optional>

// The backend's site API on the stand-in backend, as the platform documents it: "mypages",
// "webdav_access" and "update_domain" on /api.php. A site without a domain has no drive and is
// answered with the "needs_domain" failure. A drive token is shown only in the reply that
// creates or replaces it; afterwards the server keeps only its hash and shows none. A move to
// another free domain renames the drive and reissues its credentials: the old token stops at
// once and the next drive access shows the new one.
class FakeSiteApi {
public:
    struct Site {
        QString id;
        QString title;
        std::optional<QString> domain; // none: the site has no drive yet
        QString host;                  // base address of the site's WebDAV server
        QString token;                 // the current token; empty: none made yet
    };

    explicit FakeSiteApi(FakeBackend& backend);

    void addSite(Site site);
    Site site(const QString& id) const { return _sites.value(id); }
    // The tokens handed out, in turn, when a token is made or replaced.
    void queueTokens(const QStringList& tokens) { _nextTokens += tokens; }
    // Replace a site's token as another computer's rotation would; nothing is shown here.
    void rotateElsewhere(const QString& id, const QString& token) { _sites[id].token = token; }

    // Told whenever a site's drive user or token changes (a token made or replaced, a move),
    // so that the test's drive follows; gives the drive's address from then on, or an empty
    // text when it stays.
    using DriveChange = std::function<QString(const Site&)>;
    void onDriveChange(DriveChange change) { _driveChange = std::move(change); }

    // Runs while a move to another domain is under way, before the drive changes.
    void beforeMove(std::function<void()> step) { _beforeMove = std::move(step); }

    // The requests of one method ("webdav_access", ...), in order.
    QList<RecordedRequest> requests(const QString& method) const;

    static QString route(const QString& method);

private:
    FakeReply webdavAccess(const RecordedRequest& request);
    FakeReply myPages() const;
    FakeReply updateDomain(const RecordedRequest& request);
    QString takeToken();
    void driveChanged(Site& site);

    FakeBackend& _backend;
    QMap<QString, Site> _sites;
    QStringList _order;
    QStringList _nextTokens;
    int _generated = 0;
    DriveChange _driveChange;
    std::function<void()> _beforeMove;
};
