#pragma once

#include "drive/drive_credentials.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QProcess;

// The relay program that stands between one rclone mount and the sites' drives: rclone talks
// to it on loopback with a key of its own per site, and only the relay holds the drive tokens,
// which it gets on its standard input. It forwards every request to its drive, and keeps a
// failed upload's file on the drive where rclone would delete it. It lives as long as the rclone
// it serves, after the program's end too; its record in the support folder (its port, its pid
// and the key of the program's own calls, readable by the user alone) lets a later run ask it
// which uploads failed.
class DriveRelay {
public:
    // What a later run finds of it.
    struct Record {
        quint16 port = 0;
        qint64 pid = 0;
        QString controlKey;

        static std::optional<Record> load(const QString& path);
        bool save(const QString& path) const;
    };

    // One upload that the drive refused or that broke off: the site (its user name), the
    // file's path in the site's folder, the drive's status (0 when none came) and whether the
    // connection broke off or the drive could not be reached.
    struct Failure {
        QString site;
        QString path;
        int status = 0;
        bool unreachable = false;
        // The DELETE that rclone sent after it was kept from the drive.
        bool deleteHeld = false;
        bool operator==(const Failure&) const = default;
    };

    // Starts the relay `program` for `sites` (in order), which answers with its port once it
    // listens; it ends by itself unless `serve` follows. Fails with a state error when it does
    // not start or answer.
    static QCoro::Task<DriveRelay> start(QString program, QList<DriveCredentials> sites);

    quint16 port() const { return _record.port; }
    const Record& record() const { return _record; }
    // The key of the site at `index` in the list given to `start`: rclone's password there.
    const QString& keyOf(qsizetype index) const { return _keys[index]; }
    // The address that rclone's remote of a site with the drive address `url` points at.
    QString addressFor(const QString& url) const;

    // Tells the relay the rclone it serves, whose end ends it.
    void serve(qint64 rclonePid);
    // No rclone came: the relay ends.
    void cancel();
    // True once the relay process has ended.
    bool ended() const;
    // Waits until the relay has ended (ended outright after `bound`), then lets its process go.
    QCoro::Task<void> finish(std::chrono::milliseconds bound);

    // The uploads that failed, asked of the relay of `record`; none when it does not answer.
    static QCoro::Task<std::optional<QList<Failure>>> failures(Record record);

private:
    QProcess* _process = nullptr;
    Record _record;
    QStringList _keys;
};
