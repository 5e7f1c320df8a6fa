#pragma once

#include "drive/mount/rclone_control.h"

#include <QCoroTask>
#include <optional>

class MountConfiguration;
class MountDrain;
class RcloneMount;

// An rclone that an earlier run of the program left serving our mount: it answers to the remote
// control saved in the support folder and uses our cache. It is stopped once its uploads are
// done; until then no rclone of ours starts on that cache.
class EarlierMount {
public:
    EarlierMount(const MountConfiguration& configuration, const RcloneMount& rclone,
                 MountDrain& drain)
        : _configuration(configuration), _rclone(rclone), _drain(drain) {}

    // Stops it, if there is one; fails with a state error, leaving it running, when its uploads
    // cannot finish or it does not answer or end.
    QCoro::Task<void> stop();

private:
    const MountConfiguration& _configuration;
    const RcloneMount& _rclone;
    MountDrain& _drain;
    // The remote control of an rclone left by an earlier run that could not be stopped yet.
    std::optional<RcloneControl> _leftover;
};
