#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Runs a program that opens something for the user (a folder, an address) and waits for it to
// finish, at most 30 seconds; its exit code and output are not looked at.
QCoro::Task<void> runOpener(QString program, QStringList arguments);
