#pragma once

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// The one drive host of the stand-in platform, laid out as the platform's WebDAV endpoint is:
// each site's drive below "sites/" and the drive's user name. A request is handed to the drive
// its path names (an rclone server of that site, serving below the same path), which checks the
// drive's own user and token; any other path is not found. One request per connection: the
// connection closes after the answer.
class DriveFront : public QObject {
    Q_OBJECT
public:
    explicit DriveFront(QObject* parent = nullptr);

    // On `preferredPort` when it is free (an address kept across runs), else on a free one.
    bool listen(quint16 preferredPort);
    quint16 port() const { return _server.serverPort(); }
    // "http://127.0.0.1:<port>/".
    QUrl url() const;
    // The base path of a user's drive, "/sites/<user>/".
    static QString basePath(const QString& user);

    // Requests below basePath(user) go to the drive served on `port`.
    void route(const QString& user, quint16 port);
    void unroute(const QString& user);

private:
    void onConnection();
    void onHead(QTcpSocket* client);
    void pipe(QTcpSocket* client, quint16 port, QByteArray head);

    QTcpServer _server;
    QHash<QString, quint16> _routes;
};
