#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A proxy on 127.0.0.1 in front of a real WebDAV server that gives its replies forms the
// standard allows and that server does not use: hrefs as full addresses, percent-escapes in
// lower case, bodies sent with a length, in chunks, or ended by closing the connection, and no
// entity tags (neither the ETag header nor the getetag property). Everything else passes
// unchanged. Records the method and target of every request, holds back the requests of one
// method when asked, as a server slow to take them, and answers or cuts chosen requests as a
// drive that refuses them (full, forbidden, locked, a token no longer valid) or a connection
// that breaks in the middle of a body would.
class DavProxy : public QObject {
    Q_OBJECT

public:
    enum class Framing { length, chunked, close };
    struct Form {
        bool fullHrefs = false;
        bool lowerCaseEscapes = false;
        Framing framing = Framing::length;
        bool noEntityTags = false;
    };
    struct Request {
        QByteArray method;
        QByteArray target;
    };

    // `backend` is the server's base address.
    DavProxy(const QString& backend, Form form, QObject* parent = nullptr);
    ~DavProxy() override;

    bool listen();
    // The backend's base address with this proxy's port in place of the server's.
    QString url() const;

    QList<Request> requests;

    // From now on the requests of `method` are kept here, not sent on, until `releaseHeld`.
    void holdRequests(const QByteArray& method) { _holdMethod = method; }
    qsizetype heldCount() const { return _held.size(); }
    // Sends the held requests on, and holds none from now.
    void releaseHeld();

    // From now on the requests of `method` whose target holds `target` (any, when empty) are
    // answered with `status` and never reach the server; `status` 0 ends that.
    void refuse(const QByteArray& method, int status, const QByteArray& target = {});
    // From now on such requests reach the server with half of their body, and then both
    // connections break off; `cut` false ends that.
    void cutBodies(const QByteArray& method, bool cut, const QByteArray& target = {});
    // The requests that reached the server, as `requests` records every one.
    QList<Request> forwarded;

private:
    struct Held {
        QPointer<QTcpSocket> client;
        QByteArray head;
        QByteArray body;
    };

    void onConnection();
    void onData(QTcpSocket* client);
    void forward(QPointer<QTcpSocket> client, QByteArray head, QByteArray body);
    void answer(QPointer<QTcpSocket> client, const QByteArray& method, const QByteArray& response);
    QByteArray rewrite(QByteArray body) const;

    QUrl _backend;
    Form _form;
    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _pending;
    QSet<QTcpSocket*> _closing; // answered and being closed: what more they send is dropped
    struct Fault {
        QByteArray method;
        QByteArray target;
        int status = 0;
        bool cut = false;
    };
    const Fault* faultFor(const QByteArray& method, const QByteArray& target) const;
    void cutOff(QPointer<QTcpSocket> client, QByteArray head, QByteArray body);

    QByteArray _holdMethod;
    QList<Held> _held;
    QList<Fault> _faults;
};
