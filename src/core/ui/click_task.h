#pragma once

#include <QCoroTask>

class QString;
class QWidget;

// Runs a task started from a click, a key or a gesture on `screen` to its end, since nobody
// awaits it and a failure it let through would vanish: the failure becomes a console line and,
// while `screen` is still alive, an error message on it.
void startClickTask(const QWidget* screen, QCoro::Task<void> task);

// The console line of a failed click's task, for a task that shows its failure itself.
void logActionFailure(const QString& text);
