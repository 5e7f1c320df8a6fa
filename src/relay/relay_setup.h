#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One drive the relay serves: rclone names it by `username` and proves itself with `key`; the
// relay forwards its requests to `drive` with the drive's own Basic authentication.
struct RelaySite {
    QString username;
    QString key;
    QUrl drive;
    QString token;
};

// What the program hands the relay on its standard input, one line of JSON, so that no secret
// ever stands on a command line or in a file. The relay answers with the port it listens on,
// then reads one more line, the process id of the rclone it serves.
struct RelaySetup {
    // The key of the program's own calls (the upload outcomes).
    QString controlKey;
    QList<RelaySite> sites;

    QByteArray toLine() const;
    // None when the line is not a setup with at least one whole site.
    static std::optional<RelaySetup> fromLine(const QByteArray& line);

    // The lines that follow: the relay's port, and the pid of the rclone it serves.
    static QByteArray portLine(quint16 port);
    static std::optional<quint16> portFrom(const QByteArray& line);
    static QByteArray pidLine(qint64 pid);
    static std::optional<qint64> pidFrom(const QByteArray& line);

    // A fresh random key, fit for a Basic password and a URL-safe text.
    static QString newKey();
};
