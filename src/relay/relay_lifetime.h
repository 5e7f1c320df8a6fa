#pragma once

#include <QObject>

class DriveRelayServer;
class ProcessWatch;
class QFile;
class QThread;

// How long the relay lives: as long as the rclone it serves, whose pid comes as the next line of
// its input, and until its last request is answered; not at all when the input ends first (the
// program could not start that rclone). The program's own end changes nothing.
class RelayLifetime : public QObject {
    Q_OBJECT
public:
    RelayLifetime(DriveRelayServer& server, QFile& input, QObject* parent = nullptr);
    ~RelayLifetime() override;

signals:
    void over();

private:
    void served(qint64 pid);
    void end();

    DriveRelayServer& _server;
    QThread* _reader;
    ProcessWatch* _watch = nullptr;
    bool _ending = false;
};
