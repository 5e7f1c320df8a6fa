#include "core/clock.h"

#include <QTimer>

void Deadline::expire() {
    if (_running) {
        _running = false;
        emit expired();
    }
}

std::unique_ptr<Deadline> Clock::start(std::chrono::milliseconds delay) {
    auto deadline = std::make_unique<Deadline>();
    auto* timer = new QTimer(deadline.get());
    timer->setSingleShot(true);
    // A coarse timer may fire 5% early, which would cut a 29-second reply of a 30-second bound.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, deadline.get(), &Deadline::expire);
    timer->start(delay);
    return deadline;
}
