#pragma once

#include "core/completer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>

class QStackedWidget;
class QWidget;

// The stack of full-page screens over the root's content area. A pushed screen's task
// resolves with the value it was popped with, or with a null value when it was removed
// otherwise (replaced, cleared). The stack owns its screens and deletes them when they leave.
class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(QStackedWidget* stack);
    ~Navigator() override;

    // The navigator whose stack holds `context`, or none.
    static Navigator* of(const QWidget* context);

    QCoro::Task<QVariant> push(QWidget* screen);
    // Puts `screen` in place of the top one; the top one's task resolves with `result`.
    QCoro::Task<QVariant> replace(QWidget* screen, QVariant result = {});
    // Makes `screen` the only one.
    QCoro::Task<QVariant> pushAndRemoveAll(QWidget* screen);
    // Closes the top screen with `value`; the last screen stays (gives false).
    bool pop(QVariant value = {});
    bool canPop() const { return _routes.size() > 1; }

    // Closes whatever encloses `context`: its dialog or bottom sheet when it sits in one,
    // else its screen. The usual "close with a result" of a screen's button.
    static void popOf(const QWidget* context, QVariant value = {});

    int depth() const { return static_cast<int>(_routes.size()); }
    QWidget* top() const;
    QList<QWidget*> screens() const;

    // A screen is alive from its creation until it leaves the stack.
    static bool isAlive(const QWidget* screen);

signals:
    void changed();

private:
    struct Route {
        QPointer<QWidget> screen;
        Completer<QVariant> result;
    };
    std::shared_ptr<Route> add(QWidget* screen);
    void finish(std::shared_ptr<Route> route, QVariant value);
    void showTop();

    QStackedWidget* _stack;
    QList<std::shared_ptr<Route>> _routes;
};

// Remembers a screen (or any widget on one) and tells after an awaited step whether it is
// still alive, so that the operation can stop before touching it.
class ScreenGuard {
public:
    explicit ScreenGuard(const QWidget* widget) : _widget(widget) {}
    bool alive() const { return Navigator::isAlive(_widget.data()); }
    explicit operator bool() const { return alive(); }

private:
    QPointer<const QWidget> _widget;
};
