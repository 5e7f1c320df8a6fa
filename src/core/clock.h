#pragma once

#include <QObject>
#include <chrono>
#include <memory>

// A single-shot bound that a Clock started: `expired` once its time has come, unless it was
// stopped first.
class Deadline : public QObject {
    Q_OBJECT
public:
    void stop() { _running = false; }
    bool isRunning() const { return _running; }
    // Called by the clock when the time has come.
    void expire();

signals:
    void expired();

private:
    bool _running = true;
};

// Where time-outs take their time from. This base form is the system's, with precise timers;
// tests set a clock that they move forward themselves, so that a case is decided by the order
// of events rather than by the machine's speed.
class Clock {
public:
    virtual ~Clock() = default;
    // A deadline `delay` from now (the caller scales it).
    virtual std::unique_ptr<Deadline> start(std::chrono::milliseconds delay);
};
