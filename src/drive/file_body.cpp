/*
 * Serves a local file as a read-only QIODevice. Its size is read once at opening, and data is
 * copied from a 1 MiB buffer that is refilled by one file read each time it runs out. seek drops
 * the buffer and moves both the device and the file.
 */
#include "drive/file_body.h"

#include <algorithm>
#include <cstring>

namespace {
// 1 << 20 is 1,048,576 bytes per file read.
constexpr qint64 readAhead = 1 << 20;
}

FileBody::FileBody(const QString& path) : _file(path) {}

bool FileBody::openFile() {
    if (!_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setErrorString(_file.errorString());
        return false;
    }
    _size = _file.size();
    // The device itself is opened after _file, so that pos() is tracked by QIODevice.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool FileBody::atEnd() const {
    return pos() >= _size;
}

// Buffered bytes belong to the old position, so they are discarded.
bool FileBody::seek(qint64 position) {
    _ahead.clear();
    _next = 0;
    return QIODevice::seek(position) && _file.seek(position);
}

qint64 FileBody::readData(char* data, qint64 maxSize) {
    qint64 done = 0;
    while (done < maxSize) {
        if (_next >= _ahead.size()) {
            _ahead.resize(readAhead);
            const qint64 read = _file.read(_ahead.data(), readAhead);
            _ahead.resize(std::max<qint64>(read, 0));
            _next = 0;
            if (read <= 0) {
                // Fails only when nothing was copied yet. Example: _size is 10 MiB and the file is
                // cut to 4 MiB; at pos 4 MiB the read returns 0, so this returns -1 with the
                // message. Bytes copied earlier in the same call are returned first.
                if (done == 0 && pos() < _size) {
                    setErrorString(
                        read < 0 ? _file.errorString()
                                 : QStringLiteral("the file became shorter while it was sent"));
                    return -1;
                }
                break;
            }
        }
        const qint64 count = std::min<qint64>(maxSize - done, _ahead.size() - _next);
        std::memcpy(data + done, _ahead.constData() + _next, static_cast<std::size_t>(count));
        _next += count;
        done += count;
    }
    return done;
}
