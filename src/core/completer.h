#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <coroutine>
#include <memory>
#include <optional>

// A one-shot result that a coroutine can await: `wait()` gives a task that resolves once
// `complete(value)` runs. The waiter resumes from the event loop, never inside complete(), so
// the code that completes (a navigator popping a screen) finishes its own work first.
template <typename T> class Completer {
public:
    QCoro::Task<T> wait() const { return waitOn(_state); }

    // The first value wins; later calls change nothing.
    void complete(T value) {
        if (_state->value) {
            return;
        }
        _state->value = std::move(value);
        if (auto waiter = std::exchange(_state->waiter, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter]() { waiter.resume(); },
                Qt::QueuedConnection);
        }
    }

    bool isCompleted() const { return _state->value.has_value(); }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    // Holds a plain pointer: GCC 12 mishandles temporaries with destructors in co_await.
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume() { return *state->value; }
    };

    static QCoro::Task<T> waitOn(std::shared_ptr<State> state) {
        T value = co_await Awaiter{state.get()};
        co_return value;
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};
