#pragma once

#include <QString>
#include <QStringList>

// What a test program started that must not outlive it: processes (rclone above all), and
// temporary folders that hold mount points, rclone configurations and other credentials. While
// they exist, the program keeps a record of them in this build's folder of records; should it
// be killed, its record stays, and the next test program to note something (or the CTest
// cleanup) lifts what the record names.
namespace TestLeftovers {

// The folder of the records.
QString folder();
// Notes the process `pid`, with its start time, so that a reused pid is never ended.
void notePid(qint64 pid);
void forgetPid(qint64 pid);
// Notes the folder `path`: at a lift, every process whose command line names something in it
// is ended, every mount in it is lifted, and then it is removed.
void noteFolder(const QString& path);
void forgetFolder(const QString& path);
// Lifts what the records of ended programs name, and removes those records; says what it did.
QStringList liftAbandoned();

} // namespace TestLeftovers
