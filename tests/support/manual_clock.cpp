/*
 * Keeps started deadlines in an unsorted list, each with its due time and a start number;
 * advanceTo picks the earliest by (due, order) one at a time until none is due by the target.
 */
#include "support/manual_clock.h"

#include "core/registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

ManualClock& ManualClock::install() {
    auto clock = std::make_unique<ManualClock>();
    ManualClock& installed = *clock;
    Registry::instance().setClock(std::move(clock));
    return installed;
}

std::unique_ptr<Deadline> ManualClock::start(std::chrono::milliseconds delay) {
    auto deadline = std::make_unique<Deadline>();
    // A zero or negative delay never enters the list; its expiry is queued on the event loop, so
    // it fires even if the clock never moves.
    if (delay.count() <= 0) {
        QMetaObject::invokeMethod(deadline.get(), &Deadline::expire, Qt::QueuedConnection);
    } else {
        _pending.push_back({_now + delay, _started++, deadline.get()});
    }
    return deadline;
}

void ManualClock::advanceTo(std::chrono::milliseconds time) {
    for (;;) {
        // Deadlines stopped or deleted meanwhile are dropped; the QPointer turns null when its
        // deadline is deleted.
        std::erase_if(_pending,
                      [](const Pending& p) { return !p.deadline || !p.deadline->isRunning(); });
        const auto next = std::min_element(
            _pending.begin(), _pending.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next == _pending.end() || next->due > time) {
            break;
        }
        // With deadlines due at 100 and 300 and advanceTo(250), the first expires with now at 100,
        // then the clock moves to 250.
        _now = std::max(_now, next->due);
        const QPointer<Deadline> due = next->deadline;
        _pending.erase(next);
        due->expire(); // may start or stop others
        // What the expiry set going happens while the clock stands at its time.
        QCoreApplication::processEvents();
    }
    _now = std::max(_now, time);
}
