#pragma once

#include <QCoroTask>

// Prefetches the first page of each of the user's home feed tabs into the settings. Only a
// background task runs it, and this edition schedules none.
class BackgroundRefreshService {
public:
    static QCoro::Task<void> warmFeedCache();
};

// The background task's entry point: hands the scheduler a task that runs warmFeedCache, logs
// its failure and reports success either way.
void backgroundRefreshDispatcher();
