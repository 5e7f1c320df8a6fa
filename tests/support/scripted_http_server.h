#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <chrono>

class QTcpSocket;

// A raw HTTP/1.1 server on 127.0.0.1 for the faults a real server will not show: any bytes as
// the reply, a delay, a reply cut off mid-body, or silence. Every request is recorded.
class ScriptedHttpServer : public QObject {
    Q_OBJECT

public:
    struct Script {
        QByteArray response;                   // sent as is
        std::chrono::milliseconds delay{0};    // before sending
        bool silent = false;                   // accept the request and never answer
        int pieceSize = 0;                     // above 0: sent in pieces of this many bytes
        std::chrono::milliseconds pieceGap{1}; // between two pieces
    };
    struct Request {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();
    QString url() const;

    // The reply to every following request.
    void setScript(Script script) { _script = std::move(script); }
    // Replies to the next requests, one each, before the script's.
    QList<QByteArray> nextResponses;
    void reply(int status, const QByteArray& body = {},
               const QList<QPair<QByteArray, QByteArray>>& headers = {});

    // A whole response with Content-Length and "Connection: close".
    static QByteArray response(int status, const QByteArray& body = {},
                               const QList<QPair<QByteArray, QByteArray>>& headers = {});

    QList<Request> requests;

private:
    void onConnection();
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket);
    void sendFrom(QPointer<QTcpSocket> socket, const Script& script, qsizetype offset);

    QTcpServer _server;
    Script _script;
    QHash<QTcpSocket*, QByteArray> _pending;
};
