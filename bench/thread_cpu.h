#pragma once

#include <time.h>

// The time this thread has spent on a CPU, in ms: beside a frame's wall time it tells the
// frame's own work from the time the thread waited for a busy machine.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
