/*
 * Keeps an XDG autostart entry for the program. setup stores the name and path, entryPath derives
 * the file name from the name, and enable writes a fresh entry whose Exec line is execLine of the
 * path. isEnabled parses the file back with readEntry and counts it as on only when that Exec
 * matches exactly and neither Hidden nor the GNOME enable key turns it off. disable deletes the
 * file.
 */
#include "platform/linux/xdg_launch_at_login.h"

#include "core/app_error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Example: "My App 2" lowercases to "my app 2", and its spaces become dashes, giving "my-app-2".
// Runs of other characters, non-ASCII letters included, collapse to one dash, and only an empty
// name falls back to "program".
QString fileId(const QString& name) {
    QString id;
    for (const QChar c : name.toLower()) {
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            id += c;
        } else if (!id.endsWith(QLatin1Char('-'))) {
            id += QLatin1Char('-');
        }
    }
    return id.isEmpty() ? QStringLiteral("program") : id;
}

// One desktop-entry value: backslashes and line breaks escaped as the format wants them.
QString entryValue(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else {
            out += c;
        }
    }
    return out;
}

struct Entry {
    bool found = false;
    QString exec;
    bool hidden = false;
    bool disabled = false;
};

Entry readEntry(const QString& path) {
    Entry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return entry;
    }
    // A missing or unreadable file gives found false. An empty file gives found true with nothing
    // set, which isEnabled treats as off.
    entry.found = true;
    bool inMainGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only inside [Desktop Entry]; any other group header turns them off until
            // that header comes back.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq < 0) {
            continue;
        }
        // A localised key such as Exec[de] does not match, and a repeated key keeps its last
        // value.
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec")) {
            entry.exec = value;
        } else if (key == QLatin1String("Hidden")) {
            entry.hidden = value == QLatin1String("true");
        } else if (key == QLatin1String("X-GNOME-Autostart-enabled")) {
            entry.disabled = value == QLatin1String("false");
        }
    }
    return entry;
}
} // namespace

void XdgLaunchAtLogin::setup(const QString& appName, const QString& appPath) {
    _name = appName;
    _path = appPath;
}

QString XdgLaunchAtLogin::entryPath() const {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/%1.desktop").arg(fileId(_name)));
}

QString XdgLaunchAtLogin::execLine(const QString& path) {
    // Inside double quotes the Exec format reserves " ` $ and \, and % is a field code.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    return entryValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

QCoro::Task<bool> XdgLaunchAtLogin::isEnabled() {
    // Without setup there is no program to start, so nothing counts as on.
    if (_path.isEmpty()) {
        co_return false;
    }
    const Entry entry = readEntry(entryPath());
    // The comparison is with the exact text execLine would write, so an entry written for another
    // path counts as off.
    co_return entry.found&& entry.exec == execLine(_path) && !entry.hidden && !entry.disabled;
}

QCoro::Task<void> XdgLaunchAtLogin::enable() {
    if (_path.isEmpty()) {
        throw StateError(QStringLiteral("Launch at login is not set up"));
    }
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw AppError(
            QStringLiteral("Could not create the folder %1").arg(QFileInfo(path).absolutePath()));
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any old entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw AppError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "Hidden=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(entryValue(_name), execLine(_path));
    file.write(text.toUtf8());
    if (!file.commit()) {
        throw AppError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
    co_return;
}

QCoro::Task<void> XdgLaunchAtLogin::disable() {
    QFile file(entryPath());
    // A missing entry is already off and is no error.
    if (file.exists() && !file.remove()) {
        throw AppError(
            QStringLiteral("Could not remove %1: %2").arg(file.fileName(), file.errorString()));
    }
    co_return;
}
