/*
 * Chooses among paths and texts that are passed in, with every existence or mount test supplied by
 * the caller. The two first-of helpers scan candidates in order. windowsRcloneCandidates builds
 * such a list by string operations on the program's path. firstNonBlankLine picks the first line
 * of output that is not blank. mountPoints filters a mountinfo text by the fields after its
 * separator.
 */
#include "platform/mount_point_choice.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace MountPointChoice {

std::optional<QString> firstFreeFolder(const QStringList& candidates, const Test& isMountPoint) {
    for (const QString& folder : candidates) {
        if (!isMountPoint(folder)) {
            return folder;
        }
    }
    return std::nullopt;
}

std::optional<QString> firstMatching(const QStringList& candidates, const Test& isFile) {
    for (const QString& candidate : candidates) {
        if (isFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

QStringList windowsRcloneCandidates(const QString& programPath) {
    const QFileInfo program(programPath);
    const QString folder = program.path();
    // Example: C:/App/bin/tool.exe gives the folder C:/App/bin and the parent C:/App, so
    // C:/App/Resources/rclone.exe is tried first, then C:/App/bin/rclone.exe, then the three fixed
    // folders.
    const QString parent = QFileInfo(folder).path();
    const QString exe = QStringLiteral("rclone.exe");
    return {parent + QStringLiteral("/Resources/") + exe, folder + QStringLiteral("/") + exe,
            QStringLiteral("/opt/homebrew/bin/") + exe, QStringLiteral("/usr/local/bin/") + exe,
            QStringLiteral("/usr/bin/") + exe};
}

std::optional<QString> firstNonBlankLine(const QString& text) {
    // CRLF, CR and LF all end a line. For example, "  \n  rclone v1\n" gives "rclone v1".
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : text.split(lineEnd)) {
        if (!line.trimmed().isEmpty()) {
            return line.trimmed();
        }
    }
    return std::nullopt;
}

// mountinfo writes space, tab, line feed and backslash as \040, \011, \012 and \134.
static QString unescapeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded: \040 becomes code 32, a
        // space. Any other backslash stays as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int code = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

QStringList mountPoints(const QByteArray& mountInfo, const QString& fsType, const QString& source) {
    QStringList points;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options [optional fields] - type source ...
        const QList<QByteArray> fields = line.split(' ');
        // Lines with fewer than five fields, such as the empty one after the final line break, are
        // skipped.
        if (fields.size() < 5) {
            continue;
        }
        // Example: "36 35 98:0 /r /mnt/my\040disk rw m:1 - ext3 /dev/sda rw" has "-" at index 7.
        // So field(1) is ext3, field(2) is /dev/sda, and index 4 gives "/mnt/my disk".
        const qsizetype separator = fields.indexOf("-", 5);
        const auto field = [&](qsizetype after) {
            if (separator < 0 || separator + after >= fields.size()) {
                return std::optional<QString>();
            }
            return std::optional<QString>(unescapeMountField(fields[separator + after]));
        };
        // A line without the separator has no type or source, so it passes only when neither
        // filter is given.
        if ((!fsType.isEmpty() && field(1) != fsType) ||
            (!source.isEmpty() && field(2) != source)) {
            continue;
        }
        points.append(unescapeMountField(fields[4]));
    }
    return points;
}

} // namespace MountPointChoice
