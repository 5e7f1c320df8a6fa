#pragma once

#include "core/clock.h"

#include <QPointer>
#include <vector>

// A clock that moves only when the test moves it. Deadlines expire in the order of their time
// (of their start when equal), each with the clock standing at its time until the events that
// its expiry posted have run; one already due expires at the next turn of the event loop, as
// the system's does.
class ManualClock : public Clock {
public:
    // A fresh one, registered in the registry (which owns it until its next reset).
    static ManualClock& install();

    std::unique_ptr<Deadline> start(std::chrono::milliseconds delay) override;
    std::chrono::milliseconds now() const { return _now; }
    // Moves the clock forward to `time`, expiring every running deadline due by then.
    void advanceTo(std::chrono::milliseconds time);

private:
    struct Pending {
        std::chrono::milliseconds due;
        quint64 order;
        QPointer<Deadline> deadline;
    };
    std::vector<Pending> _pending;
    std::chrono::milliseconds _now{0};
    quint64 _started = 0;
};
