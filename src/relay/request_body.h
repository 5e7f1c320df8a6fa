#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <deque>

class QTcpSocket;

// The body of one request as it arrives from the client, read by the network manager as it
// goes: never more than a little of it is held here, the rest waits in the client's socket,
// which stops taking more from the system while its buffer is full.
class RequestBody : public QIODevice {
    Q_OBJECT
public:
    // `start` holds what came with the request head; `length` is the whole body's.
    RequestBody(QTcpSocket* client, QByteArray start, qint64 length, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    // A body that has come cannot come again: the network manager does not send it twice.
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    // True once the whole body has come from the client.
    bool complete() const { return _received == _length; }
    // True once the whole body has been read by the network manager.
    bool taken() const { return _taken == _length; }

    // Takes more from the client's socket, as far as there is room.
    void pull();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 room = 1 << 20;
    QPointer<QTcpSocket> _client;
    // What came and was not read yet, in the pieces it came in; the first one read from
    // `_offset` on.
    std::deque<QByteArray> _pieces;
    qint64 _offset = 0;
    qint64 _held = 0;
    qint64 _length;
    qint64 _received = 0;
    qint64 _taken = 0;
    bool _pullDue = false;
};
