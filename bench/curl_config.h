#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// curl reads the drive's user and password from a file, never from its command line. Writes
// that file at `path` (for this user only) and gives the options that make curl read it, or an
// empty list when the file cannot be written.
inline QStringList curlConfig(const QString& path, const QString& user, const QString& password) {
    const auto quoted = [](QString text) {
        return u'"' +
               text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) +
               u'"';
    };
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return {};
    }
    const QByteArray text = "user = " + quoted(user + u':' + password).toUtf8() +
                            "\nsilent\nshow-error\nmax-time = 300\n";
    if (file.write(text) != text.size() || !file.flush()) {
        return {};
    }
    return {QStringLiteral("--config"), path};
}
