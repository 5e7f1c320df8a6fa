/*
 * Runs a server program on a loopback port and decides when it is up. A port is chosen and the
 * program is started with arguments built for that port. The port is then polled with a small HTTP
 * request until the program itself is seen holding the listening socket, with up to five ports
 * tried within the deadline. The pid stays in the test leftovers record while the process may run.
 * Standard error is gathered into _log, which both log and stop fill.
 */
#include "support/local_server_process.h"

#include "support/test_leftovers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace {
// The probe closes when it goes out of scope, so the port is free only at that moment; another
// program may take it before the server binds, which start then detects.
quint16 freePort(quint16 preferred) {
    QTcpServer probe;
    if (preferred != 0 && probe.listen(QHostAddress::LocalHost, preferred)) {
        return preferred;
    }
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

bool answers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(500)) {
        return false;
    }
    // Any reply starting with HTTP/ counts, whatever its status, so a server that refuses OPTIONS
    // or asks for credentials still counts as answering.
    socket.write("OPTIONS / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    if (!socket.waitForBytesWritten(500)) {
        return false;
    }
    QByteArray head;
    while (head.size() < 5 && socket.waitForReadyRead(1000)) {
        head += socket.readAll();
    }
    return head.startsWith("HTTP/");
}

// True when the process `pid` holds the listening socket of `port` on 127.0.0.1: what answers
// there may be another program that took the port between its choice and our program's start.
bool listensOn(qint64 pid, quint16 port) {
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QSet<QByteArray> sockets;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Its number, local address, remote address, state (0A: listening), and the inode tenth.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[1] == local && fields[3] == "0A") {
            sockets.insert("socket:[" + fields[9] + "]");
        }
    }
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // A socket descriptor links to socket:[inode], so matching one of the inodes found above shows
    // that the pid holds the listening socket.
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::Files)) {
        char target[64] = {};
        const ssize_t length =
            ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof(target) - 1);
        if (length > 0 && sockets.contains(QByteArray(target, length))) {
            return true;
        }
    }
    return false;
}
} // namespace

LocalServerProcess::~LocalServerProcess() {
    stop();
}

bool LocalServerProcess::isRunning() const {
    return _process && _process->state() == QProcess::Running;
}

QString LocalServerProcess::log() const {
    if (_process) {
        _log += QString::fromUtf8(_process->readAllStandardError());
    }
    return _log;
}

bool LocalServerProcess::start(const QString& program,
                               const std::function<QStringList(quint16)>& args,
                               const QProcessEnvironment& environment,
                               std::chrono::milliseconds bound, quint16 preferredPort) {
    stop();
    _log.clear();
    const QDeadlineTimer deadline(bound);
    for (int attempt = 0; attempt < 5 && !deadline.hasExpired(); ++attempt) {
        // Only the first attempt tries preferredPort; later ones take whatever port the kernel
        // offers.
        _port = freePort(attempt == 0 ? preferredPort : 0);
        if (_port == 0) {
            _error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        _process = std::make_unique<QProcess>();
        _process->setProcessEnvironment(environment);
        // A test that crashes must not leave its server running.
        _process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _process->start(program, args(_port));
        if (!_process->waitForStarted(5000)) {
            _error = QStringLiteral("%1 did not start: %2").arg(program, _process->errorString());
            // A program that cannot start at all is not retried on another port.
            _process.reset();
            return false;
        }
        _pid = _process->processId();
        TestLeftovers::notePid(_pid);
        while (!deadline.hasExpired() && _process->state() == QProcess::Running) {
            if (answers(_port)) {
                if (listensOn(_process->processId(), _port)) {
                    _error.clear();
                    return true;
                }
                break; // another program has the port: ours cannot get it
            }
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        // Reached on timeout, on the program's exit or on a foreign listener; stop ends the
        // program, and the loop tries a new port if time and attempts remain.
        _error =
            QStringLiteral("%1 did not answer on port %2: %3").arg(program).arg(_port).arg(log());
        stop();
    }
    return false;
}

void LocalServerProcess::stop() {
    if (!_process) {
        return;
    }
    TestLeftovers::forgetPid(std::exchange(_pid, 0));
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(5000);
        }
    }
    // Whatever standard error held at the end is kept in _log, so log still shows it after
    // _process is gone.
    _log += QString::fromUtf8(_process->readAllStandardError());
    _process.reset();
}
