#pragma once

#include <QTimer>
#include <coroutine>
#include <deque>

// Lets asynchronous operations take turns: one holds the turn, the others wait in the order
// they asked, and each is resumed from the event loop when the one before it is done.
class MountTurns {
public:
    class Turn {
    public:
        explicit Turn(MountTurns* owner) : _owner(owner) {}
        Turn(Turn&& other) noexcept : _owner(std::exchange(other._owner, nullptr)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (_owner) {
                _owner->release();
            }
        }

    private:
        MountTurns* _owner;
    };

    struct Awaiter {
        MountTurns* owner;
        bool await_ready() noexcept {
            if (owner->_busy) {
                return false;
            }
            owner->_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { owner->_waiting.push_back(waiter); }
        Turn await_resume() noexcept { return Turn(owner); }
    };

    // co_await take() gives a Turn that is handed on when it is destroyed.
    Awaiter take() { return Awaiter{this}; }

    bool busy() const { return _busy; }
    std::size_t waiting() const { return _waiting.size(); }

private:
    void release() {
        if (_waiting.empty()) {
            _busy = false;
            return;
        }
        // The turn passes straight to the next waiter; it resumes outside the releasing code.
        const std::coroutine_handle<> next = _waiting.front();
        _waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    bool _busy = false;
    std::deque<std::coroutine_handle<>> _waiting;
};
