#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

// The program runs once per user. The first start holds a lock file in a folder that only the
// user can enter (taken over once its holder has ended, however it ended) and listens beside it
// on a local socket. A later start finds the lock held, asks the running program through that
// socket to show its window, and ends before it starts anything of its own (no mount, no
// rclone). A lock or socket there that another user owns is never trusted.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,      // this process is the program: it goes on
        handedOver, // the running program shows its window: this process ends
        unanswered, // another holds the lock but did not answer within the bound: end too
        refused,    // the guard cannot be trusted (refusal() says why): end too
    };

    // `folder` is an absolute path of a folder of this user's alone.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);

    // Waits at most `bound` (while the running program may still be starting to listen).
    Claim claim(std::chrono::milliseconds bound = std::chrono::seconds(5));
    QString refusal() const { return _refusal; }

signals:
    // A later start asked this program to show its window.
    void activationRequested();

private:
    // The guard's lock or socket that is not the folder owner's, if any.
    std::optional<QString> foreignEntry() const;
    void onConnection();

    QString _folder;
    QString _socketPath;
    QLockFile _lock;
    QLocalServer _server;
    QString _refusal;
};
