#pragma once

#include "drive_front.h"
#include "support/fake_backend.h"
#include "support/webdav_server.h"

#include <QHash>
#include <QObject>
#include <QTemporaryDir>
#include <map>
#include <memory>

// The demo platform: one account with three sites, two of them with a drive served by rclone
// (each holding a read-only quelta/ documentation folder) and one without a domain yet. The
// drives share one host laid out as the platform's WebDAV endpoint: "sites/<user name>/" for
// each. What a real backend would keep (sessions, accounts, drive tokens, domains, drive
// addresses) is kept in the data folder, so a program still signed in from an earlier run goes
// on where it was.
class DemoPlatform : public QObject {
    Q_OBJECT
public:
    explicit DemoPlatform(QString dataDir);
    // Starts the drives; false (see errorString) when one does not come up.
    bool start();

    QUrl baseUrl() const { return _backend.baseUrl(); }
    // The host of the drives, the built-in WebDAV endpoint's stand-in: "http://127.0.0.1:<port>/".
    QUrl driveEndpoint() const { return _front.url(); }
    QString username() const { return _username; }
    QString password() const { return _password; }
    QString errorString() const { return _error; }

private:
    struct Site {
        QString id;
        QString title;
        QString slug;
        QString domain; // empty: the site has no domain and no drive yet
        QString token;
        bool tokenShown = false;
        quint16 port = 0;
        QString routed; // the user name the front hands to this drive
        QString root;
        std::unique_ptr<WebDavServer> drive;
    };
    struct Account {
        qint64 uid;
        QString username;
        QString email;
        QString password;
    };

    void routes();
    void load();
    void save() const;
    bool startDrive(Site& site);
    const Account* signedIn(const RecordedRequest& request) const;
    QByteArray pageJson(const Site& site) const;
    Site* site(const QString& id);
    FakeReply chatReply(Site* site, const QString& message);
    static QString secret(int bytes);
    static void writeSamples(const QString& root, const Site& site);
    static void writeDocs(const QString& root);

    FakeBackend _backend;
    DriveFront _front;
    quint16 _frontPort = 0;
    QString _dataDir;
    QString _username;
    QString _password;
    QString _error;
    std::map<QString, Site> _sites;
    QList<Account> _accounts;
    QHash<QString, qint64> _loginKeys; // login key → uid
    int _questionsToday = 0;
};
