/*
 * Holds a request body between the client's socket and the network manager. pull moves bytes from
 * the socket into a queue of pieces, and it stops at room bytes held or at the body's length.
 * readData hands those pieces out. When a read drops the held bytes below half of room, another
 * pull is queued, so the socket is drained only as fast as the body is read.
 */
#include "relay/request_body.h"

#include <QTcpSocket>
#include <cstring>

RequestBody::RequestBody(QTcpSocket* client, QByteArray start, qint64 length, QObject* parent)
    : QIODevice(parent), _client(client), _length(length) {
    _received = start.size();
    _held = start.size();
    if (!start.isEmpty()) {
        _pieces.push_back(std::move(start));
    }
    open(QIODevice::ReadOnly);
}

qint64 RequestBody::bytesAvailable() const {
    return _held + QIODevice::bytesAvailable();
}

bool RequestBody::atEnd() const {
    // Bytes already copied into QIODevice's own buffer must be read too before the body counts as
    // ended.
    return _taken == _length && QIODevice::bytesAvailable() == 0;
}

void RequestBody::pull() {
    if (!_client) {
        return;
    }
    const qint64 before = _held;
    while (_held < room && _received < _length && _client->bytesAvailable() > 0) {
        // Never reads past the body's length, so the bytes of a next request stay in the socket.
        // For example, with 900000 held and 5000 of the body still due, it reads 5000.
        QByteArray more = _client->read(std::min(_length - _received, room - _held));
        if (more.isEmpty()) {
            break;
        }
        _held += more.size();
        _received += more.size();
        _pieces.push_back(std::move(more));
    }
    if (_held > before) {
        emit readyRead();
    }
}

qint64 RequestBody::readData(char* data, qint64 maxSize) {
    qint64 copied = 0;
    while (copied < maxSize && !_pieces.empty()) {
        const QByteArray& piece = _pieces.front();
        const qint64 n = std::min(maxSize - copied, piece.size() - _offset);
        std::memcpy(data + copied, piece.constData() + _offset, static_cast<size_t>(n));
        copied += n;
        _offset += n;
        if (_offset == piece.size()) {
            _pieces.pop_front();
            _offset = 0;
        }
    }
    _held -= copied;
    _taken += copied;
    if (_held < room / 2 && !std::exchange(_pullDue, true)) {
        // Not from inside a read: the readyRead of a pull may start the next read.
        QMetaObject::invokeMethod(
            this,
            [this] {
                _pullDue = false;
                pull();
            },
            Qt::QueuedConnection);
    }
    // Returns -1 only when everything has been taken. A read that finds nothing while more is
    // still due returns 0 instead.
    if (copied == 0 && _taken == _length) {
        // The end of the body.
        return -1;
    }
    return copied;
}
