#pragma once

#include <QCoroTask>
#include <QString>

// Runs the program that opens a folder for the user (the file manager) on `path` and waits for
// it to finish, at most 30 seconds; its output is not looked at. False, and nothing run, unless
// `path` is an absolute path without control characters. With `byExitCode`, true only when it
// ended with 0 or still runs after the wait (the file manager itself); else once it started.
QCoro::Task<bool> openFolder(QString program, QString path, bool byExitCode);
