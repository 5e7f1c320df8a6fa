#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

// A local file as a request body: its size read once and the file read ahead in large pieces.
// The network stack asks a body for its size and end several times per 16 KB piece it sends,
// and a QFile asks the file system each time; with a system call per piece besides, that was a
// third of the time of a large upload. A file that turns out shorter than its size at opening
// fails the read instead of leaving the request waiting for the rest.
class FileBody : public QIODevice {
public:
    explicit FileBody(const QString& path);

    // Opens the file for reading; false with errorString() set when it cannot.
    bool openFile();

    bool isSequential() const override { return false; }
    qint64 size() const override { return _size; }
    bool atEnd() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile _file;
    qint64 _size = 0;
    QByteArray _ahead;
    qint64 _next = 0;
};
