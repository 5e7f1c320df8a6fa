#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>

// The program runs once per user. The first start holds a lock file in the user's runtime
// folder (taken over once its holder has ended, however it ended) and listens beside it on a
// local socket that only the user can reach. A later start finds the lock held, asks the
// running program through that socket to show its window, and ends before it starts anything
// of its own (no mount, no rclone).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,      // this process is the program: it goes on
        handedOver, // the running program shows its window: this process ends
        unanswered, // another holds the lock but did not answer within the bound: end too
    };

    explicit SingleInstance(const QString& runtimeFolder, QObject* parent = nullptr);

    // Waits at most `bound` (while the running program may still be starting to listen).
    Claim claim(std::chrono::milliseconds bound = std::chrono::seconds(5));

signals:
    // A later start asked this program to show its window.
    void activationRequested();

private:
    void onConnection();

    QString _socketPath;
    QLockFile _lock;
    QLocalServer _server;
};
