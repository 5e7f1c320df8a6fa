#pragma once

#include "relay/relay_setup.h"
#include "relay/upload_outcomes.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTcpServer>

class RelayConnection;

// Stands between rclone and the sites' drives, on a loopback port: takes rclone's requests
// (each site's own key as its Basic password), forwards each to its drive with the drive's own
// authentication, and streams the bodies both ways. It follows no redirect, sees each upload's
// outcome, and keeps a failed upload's file on the drive (`UploadOutcomes`). The program asks it,
// with a key of its own, which uploads failed.
class DriveRelayServer : public QObject {
    Q_OBJECT
public:
    explicit DriveRelayServer(RelaySetup setup, QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return _server.serverPort(); }
    // Takes no more connections.
    void stopListening() { _server.close(); }
    // True while no request is being answered.
    bool idle() const { return _busy == 0; }

    // The site whose user and key these are; none for any other pair.
    const RelaySite* siteFor(const QString& username, const QString& key) const;
    bool isControlKey(const QString& key) const;
    // The relay's own address, as rclone writes it in a Destination header.
    QByteArray ownOrigin() const;

    QNetworkAccessManager& network() { return _network; }
    UploadOutcomes& outcomes() { return _outcomes; }
    // A line of the relay's log, on its standard error: never a key or a token.
    static void log(const QString& line);

    // Called by the connections around each request they answer.
    void exchangeStarted();
    void exchangeEnded();

signals:
    // The last request being answered has been.
    void becameIdle();

private:
    void onConnection();

    RelaySetup _setup;
    QTcpServer _server;
    QNetworkAccessManager _network;
    UploadOutcomes _outcomes;
    int _busy = 0;
};
