/*
 * The relay's listener and the lookups its connections make: each accepted socket gets a
 * RelayConnection, which checks keys through siteFor and isControlKey and brackets each request
 * with exchangeStarted and exchangeEnded. The server counts requests being answered and signals
 * becameIdle when the count drops back to zero. Keys are compared by their SHA-256 digests, every
 * byte visited.
 */
#include "relay/drive_relay_server.h"

#include "relay/relay_connection.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <cstdio>

namespace {
// Compares two keys in a time that does not tell how much of them matched.
bool sameKey(const QString& given, const QString& key) {
    // Hashing first gives both sides the same 32 bytes, so the loop runs the same number of times
    // whatever the length of the given key.
    const QByteArray a = QCryptographicHash::hash(given.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}
} // namespace

DriveRelayServer::DriveRelayServer(RelaySetup setup, QObject* parent)
    : QObject(parent), _setup(std::move(setup)) {
    // A redirect goes back to rclone as the drive sent it, less its Location: nothing follows it.
    _network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(&_server, &QTcpServer::newConnection, this, &DriveRelayServer::onConnection);
}

bool DriveRelayServer::listen() {
    // Port 0 lets the system pick a free port; port() reads the chosen one back afterwards.
    return _server.listen(QHostAddress::LocalHost, 0);
}

const RelaySite* DriveRelayServer::siteFor(const QString& username, const QString& key) const {
    for (const RelaySite& site : _setup.sites) {
        // The user name is compared first; sameKey runs only for a site whose name matches.
        if (site.username == username && sameKey(key, site.key)) {
            return &site;
        }
    }
    return nullptr;
}

bool DriveRelayServer::isControlKey(const QString& key) const {
    return sameKey(key, _setup.controlKey);
}

QByteArray DriveRelayServer::ownOrigin() const {
    return "http://127.0.0.1:" + QByteArray::number(port());
}

void DriveRelayServer::log(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void DriveRelayServer::exchangeStarted() {
    ++_busy;
}

void DriveRelayServer::exchangeEnded() {
    if (--_busy == 0) {
        emit becameIdle();
    }
}

void DriveRelayServer::onConnection() {
    while (QTcpSocket* client = _server.nextPendingConnection()) {
        // Each connection takes the socket as its parent, so it is deleted with the socket; the
        // server keeps no pointer to it.
        new RelayConnection(client, *this);
    }
}
