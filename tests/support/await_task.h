#pragma once

#include "core/app_error.h"

#include <QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>

// Runs the event loop until `task` completes and gives its result or rethrows its error.
// QCoro 0.8's waitFor never returns for a task that ends in an exception, so tests use this.
template <typename T> T awaitTask(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// The text of the error `task` ends in, or "(no failure)": for a step that may fail, so that its
// error fails the case that checks this, not the whole test program.
template <typename T> QString failureOf(QCoro::Task<T>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QStringLiteral("(no failure)");
}
