#pragma once

#include "core/app_error.h"
#include "support/await_task.h"

#include <QString>

// The text of the error `task` ends in, or "no error".
template <typename T> QString failure(QCoro::Task<T>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("no error");
}

// Runs one operation of the connected drive by name, for tables of cases: "list", "mkcol",
// "put" (the bytes "x"), "get" or "delete", on the path `a` (and the name `b`). Gives the text
// of the error it ends in, or "no error".
QString driveOperationFailure(const QString& operation, const QString& a, const QString& b);
