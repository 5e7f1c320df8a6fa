#pragma once

#include <QCoroTask>
#include <functional>

// Runs a task in the background when the platform sees fit. The task reports success as a
// truth value. Only services that this edition never starts hand it a task.
class BackgroundTaskScheduler {
public:
    using Task = std::function<QCoro::Task<bool>()>;

    virtual ~BackgroundTaskScheduler() = default;
    virtual void executeTask(Task task) = 0;
};
