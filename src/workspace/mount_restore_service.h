#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

// Mounts again, at start, the sites that were mounted when the program last ran.
class MountRestoreService {
public:
    struct Outcome {
        // An rclone left by an earlier run could not be stopped: the user must know; nothing
        // was mounted.
        std::optional<QString> stopFailure;
        // The remembered sites were asked to mount (a failure of that mount is only logged).
        bool mountsAsked = false;
    };

    // First stops an rclone left by an earlier run once its uploads are done. Then mounts
    // together the remembered sites among `listed` that are not mounted yet; a site that
    // cannot be resolved stays unmounted, without a message. Fails when the remembered list
    // cannot be read.
    static QCoro::Task<Outcome> restore(QSet<QString> listed);
};
