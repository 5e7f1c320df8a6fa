#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The platform-neutral logic of the mount tools, with the existence tests passed in, so that
// every platform's choices can be checked anywhere.
namespace MountPointChoice {

using Test = std::function<bool(const QString&)>;

// The first candidate folder that is not a mount point; none when all are.
std::optional<QString> firstFreeFolder(const QStringList& candidates, const Test& isMountPoint);

// The first candidate that `isFile` accepts.
std::optional<QString> firstMatching(const QStringList& candidates, const Test& isFile);

// Where rclone.exe is looked for beside a Windows program, in order.
QStringList windowsRcloneCandidates(const QString& programPath);

// The first line of `text` that is not blank, trimmed.
std::optional<QString> firstNonBlankLine(const QString& text);

// The mount points listed in a /proc/<pid>/mountinfo text, with their escapes decoded; only
// those of the file-system type `fsType`, and of the source `source`, when given.
QStringList mountPoints(const QByteArray& mountInfo, const QString& fsType = {},
                        const QString& source = {});

} // namespace MountPointChoice
