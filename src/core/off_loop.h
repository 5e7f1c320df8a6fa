#pragma once

#include <QCoroTask>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Runs `work`, which may block (a file on a mounted drive waits on rclone), on a thread of its
// own while the event loop goes on; waits at most `bound`. None when it has not ended by then:
// the thread is left to end on its own.
template <typename T>
QCoro::Task<std::optional<T>> offLoop(std::function<T()> work, std::chrono::milliseconds bound) {
    struct Shared {
        std::atomic<bool> done{false};
        std::optional<T> result;
    };
    auto shared = std::make_shared<Shared>();
    QThread* worker = QThread::create([work = std::move(work), shared] {
        shared->result = work();
        shared->done.store(true, std::memory_order_release);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    // Polled rather than awaited on the thread's signal: the thread object deletes itself when
    // it ends, and one that outlives the bound must not resume us later.
    const QDeadlineTimer deadline(bound);
    while (!shared->done.load(std::memory_order_acquire)) {
        if (deadline.hasExpired()) {
            co_return std::nullopt;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    co_return std::move(shared->result);
}

// Resumes on the event loop once `thread` has ended. `begin`, which brings the end about (by
// default it starts the thread), runs once the wait is set up, so that an end however soon is
// not missed.
class ThreadEnd {
public:
    explicit ThreadEnd(QThread* thread) : ThreadEnd(thread, [thread] { thread->start(); }) {}
    ThreadEnd(QThread* thread, std::function<void()> begin)
        : _thread(thread), _begin(std::move(begin)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        _context = std::make_unique<QObject>();
        QObject::connect(
            _thread, &QThread::finished, _context.get(), [handle] { handle.resume(); },
            Qt::QueuedConnection);
        _begin();
    }
    void await_resume() noexcept {}

private:
    QThread* _thread;
    std::function<void()> _begin;
    std::unique_ptr<QObject> _context;
};

// Runs `work`, a long computation over data of its own, on a thread of its own while the event
// loop goes on; gives its result, or rethrows its error, here once it has ended.
template <typename T> QCoro::Task<T> offThread(std::function<T()> work) {
    std::optional<T> result;
    std::exception_ptr error;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    co_await ThreadEnd(worker.get());
    if (error) {
        std::rethrow_exception(error);
    }
    co_return std::move(*result);
}
