/*
 * Ties the relay's life to the rclone process whose pid arrives on the input. A thread reads that
 * one line, and the event loop then either starts a ProcessWatch on the pid or, when the line is
 * not a pid, ends at once. Ending stops the server listening, then emits over as soon as the
 * server is idle or after 30 seconds, whichever comes first.
 */
#include "relay/relay_lifetime.h"

#include "relay/drive_relay_server.h"
#include "relay/process_watch.h"
#include "relay/relay_setup.h"

#include <QFile>
#include <QThread>
#include <QTimer>

using namespace std::chrono_literals;

RelayLifetime::RelayLifetime(DriveRelayServer& server, QFile& input, QObject* parent)
    : QObject(parent), _server(server) {
    // The input is read beside the event loop, which a read that waits must not hold up.
    _reader = QThread::create([this, &input] {
        const std::optional<qint64> pid = RelaySetup::pidFrom(input.readLine(64));
        // Queued, so that served and end run on this object's thread rather than on the reader's.
        QMetaObject::invokeMethod(
            this,
            [this, pid] {
                if (pid) {
                    served(*pid);
                } else {
                    DriveRelayServer::log(QStringLiteral("The drive relay has no rclone to serve"));
                    end();
                }
            },
            Qt::QueuedConnection);
    });
    _reader->start();
}

RelayLifetime::~RelayLifetime() {
    // The thread must have returned before it is deleted, so this waits for its single read to
    // finish.
    _reader->wait();
    delete _reader;
}

void RelayLifetime::served(qint64 pid) {
    _watch = new ProcessWatch(pid, this);
    connect(_watch, &ProcessWatch::ended, this, &RelayLifetime::end);
}

void RelayLifetime::end() {
    // Only the first call acts; later calls return without touching the server.
    if (std::exchange(_ending, true)) {
        return;
    }
    _server.stopListening();
    if (_server.idle()) {
        emit over();
        return;
    }
    connect(&_server, &DriveRelayServer::becameIdle, this, &RelayLifetime::over);
    // Nobody waits for an answer that has not come by then.
    QTimer::singleShot(30s, this, &RelayLifetime::over);
}
