#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the tests see of the machine's mounts and of the rclone mounts they start.
namespace MountTable {

// The mount points of this process's mount table.
QStringList points();
// True when `folder` is a mount point.
bool mountedOn(const QString& folder);
// True when `folder` answers; a mount whose rclone is gone answers "Transport endpoint is not
// connected".
bool answers(const QString& folder);
// True while the process `pid` runs (an ended one left unreaped counts as ended).
bool alive(qint64 pid);
// When the process `pid` started, in clock ticks after boot; 0 when there is none.
qint64 startTime(qint64 pid);
// The pids of every rclone mount that uses the configuration file `config`. A helper that
// rclone forks (fusermount) carries rclone's command line until it runs its own, so children
// of a counted mount are not counted again.
QList<qint64> rcloneMountsOf(const QString& config);
// Ends every rclone mount of `config` at once and lazily unmounts whatever of `folders` is
// still mounted: what a test leaves behind when it stops half-way.
void clear(const QString& config, const QStringList& folders);

} // namespace MountTable
