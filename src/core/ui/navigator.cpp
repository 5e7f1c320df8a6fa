/*
 * Keeps a list of routes, each pairing a screen in the stack widget with a completer for its
 * result, and makes the last one the current page. Each change adds and shows the new screen
 * before the leaving ones are finished: marked gone, taken from the stack, deleted later, and
 * their tasks completed. A property on the stack lets of() find the navigator from a widget inside
 * it, and a property on each leaving screen lets isAlive() answer for it and its children.
 */
#include "core/ui/navigator.h"
#include "core/ui/attached.h"

#include "core/ui/dialogs.h"

#include <QStackedWidget>
#include <QWidget>

namespace {
const char* const navigatorProperty = "queltaNavigator";
const char* const goneProperty = "queltaScreenGone";
} // namespace

Navigator::Navigator(QStackedWidget* stack) : QObject(stack), _stack(stack) {
    attach(stack, navigatorProperty, this);
}

Navigator::~Navigator() {
    // The screens go with the stack widget; waiters of a closing window are left suspended.
    for (const auto& route : _routes) {
        if (route->screen) {
            route->screen->setProperty(goneProperty, true);
        }
    }
}

Navigator* Navigator::of(const QWidget* context) {
    return findAttached<Navigator>(context, navigatorProperty);
}

std::shared_ptr<Navigator::Route> Navigator::add(QWidget* screen) {
    auto route = std::make_shared<Route>();
    route->screen = screen;
    _stack->addWidget(screen);
    _routes.append(route);
    return route;
}

void Navigator::finish(std::shared_ptr<Route> route, QVariant value) {
    if (QWidget* screen = route->screen) {
        screen->setProperty(goneProperty, true);
        _stack->removeWidget(screen);
        screen->hide();
        // Deferred deletion lets a screen that closes itself from its own handler return before it
        // is destroyed.
        screen->deleteLater();
    }
    route->result.complete(std::move(value));
}

void Navigator::showTop() {
    if (QWidget* screen = top()) {
        _stack->setCurrentWidget(screen);
        if (!screen->focusWidget()) {
            screen->setFocus();
        }
    }
    emit changed();
}

QCoro::Task<QVariant> Navigator::push(QWidget* screen) {
    auto route = add(screen);
    showTop();
    return route->result.wait();
}

QCoro::Task<QVariant> Navigator::replace(QWidget* screen, QVariant result) {
    std::shared_ptr<Route> old = _routes.isEmpty() ? nullptr : _routes.takeLast();
    auto route = add(screen);
    // Showing the new screen first keeps the stack widget from picking another current page when
    // the old one is removed.
    showTop();
    if (old) {
        finish(old, std::move(result));
    }
    return route->result.wait();
}

QCoro::Task<QVariant> Navigator::pushAndRemoveAll(QWidget* screen) {
    const auto old = std::exchange(_routes, {});
    auto route = add(screen);
    showTop();
    // Top first, each with a null value.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        finish(*it, {});
    }
    return route->result.wait();
}

bool Navigator::pop(QVariant value) {
    if (!canPop()) {
        return false;
    }
    auto route = _routes.takeLast();
    showTop();
    finish(route, std::move(value));
    return true;
}

void Navigator::popOf(const QWidget* context, QVariant value) {
    if (closeEnclosingOverlay(context, value)) {
        return;
    }
    if (Navigator* navigator = of(context)) {
        navigator->pop(std::move(value));
    }
}

QWidget* Navigator::top() const {
    return _routes.isEmpty() ? nullptr : _routes.last()->screen.data();
}

QList<QWidget*> Navigator::screens() const {
    QList<QWidget*> result;
    for (const auto& route : _routes) {
        result.append(route->screen.data());
    }
    return result;
}

bool Navigator::isAlive(const QWidget* screen) {
    if (!screen) {
        return false;
    }
    // Walking up the parents makes any widget on a gone screen count as gone too.
    for (const QWidget* w = screen; w; w = w->parentWidget()) {
        if (w->property(goneProperty).toBool()) {
            return false;
        }
    }
    return true;
}
