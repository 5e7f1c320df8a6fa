#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A small HTTP/1.x server on 127.0.0.1 that answers each request once and closes the
// connection. What it reads of a request is capped, so a huge request costs a bounded read and
// an error status, never a long stall of the thread it runs on. Another local program cannot
// hold it up: it keeps a handful of connections open (a new one drops the oldest), drops one
// whose request head is not complete within a few seconds, and takes one new connection per
// turn of the event loop, so that the connections it has are read in between.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    // Request line and headers together; larger requests are answered with 414 or 431.
    static constexpr qsizetype maxRequestBytes = 256 * 1024;
    static constexpr int maxConnections = 8;
    // From the connection to the head's end.
    static constexpr std::chrono::seconds headBound{5};

    struct Request {
        QByteArray method;
        QByteArray target; // as sent: "/path?query"
    };
    struct Response {
        int status = 204;
        QByteArray contentType;
        QByteArray body;
        // The last answer: the server stops listening and drops every other connection.
        bool ends = false;
    };
    enum class Head { incomplete, complete, malformed };

    // Reads the request line of `bytes` once the whole head (up to the blank line) is there.
    static Head parseHead(const QByteArray& bytes, Request* request);

    using Handler = std::function<Response(const Request&)>;
    explicit LoopbackHttpServer(Handler handler, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on 127.0.0.1 on a port the system chooses.
    bool listen();
    quint16 port() const;
    QString errorString() const;
    // Stops listening and drops every open connection.
    void close();

private:
    // What one connection has read so far; a child of its socket.
    struct Connection : QObject {
        explicit Connection(QTcpSocket* socket);
        QTcpSocket* socket;
        QByteArray head;
        bool answered = false;
        qint64 dropped = 0;
        QTimer* deadline = nullptr;
    };
    void accept();
    void readFrom(Connection* connection);
    void answer(Connection* connection, const Response& response);

    Handler _handler;
    QTcpServer* _listener;
    // The open connections, oldest first.
    QList<QPointer<Connection>> _open;
};
