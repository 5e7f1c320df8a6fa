/*
 * Wraps a task that nobody awaits in a coroutine that awaits it. Any exception becomes text: a
 * console line always, and an error snack while the screen is still alive.
 */
#include "core/ui/click_task.h"

#include "core/app_error.h"
#include "core/console.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"

void logActionFailure(const QString& text) {
    Console::line(QStringLiteral("Action failed: ") + text);
}

void startClickTask(const QWidget* screen, QCoro::Task<void> task) {
    // The screen is held as a QPointer because it can be destroyed while the task is suspended.
    [](QPointer<const QWidget> widget, QCoro::Task<void> running) -> QCoro::Task<void> {
        const ScreenGuard guard(widget);
        try {
            co_await std::move(running);
        } catch (...) {
            // The catch-all also covers non-standard exceptions; errorText turns whatever was
            // thrown into the text shown.
            const QString text = errorText(std::current_exception());
            logActionFailure(text);
            if (guard) {
                showAppSnack(widget, text, SnackOptions().asError());
            }
        }
    }(screen, std::move(task));
}
