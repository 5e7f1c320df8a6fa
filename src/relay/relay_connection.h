#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <utility>

class DriveRelayServer;
class QNetworkReply;
class QTcpSocket;
class RequestBody;
struct RelaySite;

// One client connection to the relay: its requests one after another (HTTP/1.1, kept alive),
// each answered by the relay itself (a missing key, a held DELETE, the program's calls) or
// forwarded to its site's drive, with the answer streamed back as it comes.
class RelayConnection : public QObject {
    Q_OBJECT
public:
    RelayConnection(QTcpSocket* client, DriveRelayServer& server);
    ~RelayConnection() override;

private:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Request {
        QByteArray method;
        QByteArray target;
        Headers headers;
        qint64 length = 0;
        bool hasBody = false;
        bool keepAlive = true;
        // A head that could not be read: the status it is answered with.
        int refused = 0;
        QByteArray header(const QByteArray& lowerName) const;
    };

    void onReadable();
    void onGone();
    // Reads the next request head from what has come; false while it is incomplete.
    bool takeHead();
    void dispatch();
    void answer(int status, const QByteArray& reason, const QByteArray& body = {},
                const Headers& extra = {});
    void forward(const RelaySite& site);
    void onHead();
    void pump();
    void onFinished();
    void endExchange(bool cut);
    void beginExchange();
    void answerControl();

    // The path of the request on its site's drive, decoded, as the outcomes name it.
    QString sitePath(const RelaySite& site, const QByteArray& target) const;

    QTcpSocket* _client;
    DriveRelayServer& _server;
    QByteArray _in;
    std::optional<Request> _request;
    const RelaySite* _site = nullptr;
    QString _path;
    QString _destination;
    QPointer<QNetworkReply> _reply;
    RequestBody* _body = nullptr;
    bool _inExchange = false;
    bool _headSent = false;
    bool _chunked = false;
    bool _bodiless = false;
    std::optional<qint64> _length;
    qint64 _sent = 0;
    bool _gone = false;
    // Closes a connection that has been idle for long.
    QTimer _idle;
};
