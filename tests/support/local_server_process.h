#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

// A server program for tests on a free port of 127.0.0.1, taken as up once it answers HTTP
// there. It ends with its owner, and with the test program should that die first.
class LocalServerProcess {
public:
    LocalServerProcess() = default;
    ~LocalServerProcess();
    LocalServerProcess(const LocalServerProcess&) = delete;
    LocalServerProcess& operator=(const LocalServerProcess&) = delete;

    // Starts `program` with the arguments that `args` gives for a free port and waits until it
    // answers; a port taken by someone else meanwhile is retried with another. `preferredPort`,
    // when free, is tried first. False (see errorString) when it does not answer within `bound`.
    bool start(const QString& program, const std::function<QStringList(quint16)>& args,
               const QProcessEnvironment& environment, std::chrono::milliseconds bound,
               quint16 preferredPort = 0);
    // Ends the program and waits for it; safe to call twice.
    void stop();
    bool isRunning() const;

    quint16 port() const { return _port; }
    QString errorString() const { return _error; }
    // What the program wrote to its standard error so far.
    QString log() const;

private:
    std::unique_ptr<QProcess> _process;
    // The pid of the program, kept in the record of test leftovers while it may run.
    qint64 _pid = 0;
    quint16 _port = 0;
    QString _error;
    mutable QString _log;
};
