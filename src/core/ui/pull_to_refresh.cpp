/*
 * Watches mouse events across the whole application, keeps those aimed at the area's viewport or
 * its children, and turns a downward left-button drag from the top into a pull that the spinner
 * follows. A release past the threshold calls refresh(), which parks the spinner and runs the
 * callback as a click task; when that ends or fails, the spinner hides and refreshFinished is
 * emitted.
 */
#include "core/ui/pull_to_refresh.h"

#include "core/ui/click_task.h"
#include "core/ui/spinner.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int ringSize = 32;
// Where the spinner rests while refreshing: placeIndicator(16 + 32) puts its top at y = 16.
constexpr int restingTop = 16;
} // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, Refresh onRefresh, QWidget* parent)
    : QWidget(parent), _area(area), _onRefresh(std::move(onRefresh)) {
    setObjectName(QStringLiteral("pullToRefresh"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    _indicator = new Spinner(this, ringSize);
    _indicator->setObjectName(QStringLiteral("refreshIndicator"));
    _indicator->hide();
    // The mouse reaches the widgets inside the list first; watching the application's events
    // lets a pull that starts on a card work like one on the list's background.
    qApp->installEventFilter(this);
}

PullToRefresh::~PullToRefresh() {
    // The application outlives this widget, so the filter has to be removed here.
    qApp->removeEventFilter(this);
}

void PullToRefresh::setIndicatorColor(const QColor& color) {
    _indicator->setColor(color);
}

void PullToRefresh::refresh() {
    if (_refreshing || !_onRefresh) {
        return;
    }
    _refreshing = true;
    placeIndicator(restingTop + ringSize);
    // Self and the callback are parameters, so the coroutine frame keeps its own copies after
    // refresh() returns; the QPointer tells whether the widget is gone by the end.
    startClickTask(_area, [](QPointer<PullToRefresh> self, Refresh run) -> QCoro::Task<void> {
        // A failure stops the ring as an end does, then goes on to be told.
        std::exception_ptr failure;
        try {
            co_await run();
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            self->_refreshing = false;
            self->_indicator->hide();
            emit self->refreshFinished();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }(this, _onRefresh));
}

bool PullToRefresh::insideArea(QObject* watched) const {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* viewport = _area->viewport();
    return widget == viewport || viewport->isAncestorOf(widget);
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    if (!insideArea(watched)) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseButtonPress) {
        // The press itself always passes through; each new press drops any earlier pull.
        _tracking = mouse->button() == Qt::LeftButton && !_refreshing;
        _pulling = false;
        _start = at;
        _pull = 0;
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (!_tracking || !(mouse->buttons() & Qt::LeftButton)) {
            return false;
        }
        const QPoint delta = at - _start;
        if (!_pulling) {
            const QScrollBar* bar = _area->verticalScrollBar();
            const bool atTop = bar->value() <= bar->minimum();
            // A pull starts only at the top, after moving down at least the drag distance, and
            // more down than sideways.
            if (!atTop || delta.y() < QApplication::startDragDistance() ||
                std::abs(delta.x()) > delta.y()) {
                return false;
            }
            _pulling = true;
        }
        _pull = std::max(0, delta.y());
        placeIndicator(std::min(_pull, threshold + ringSize));
        // Once pulling, moves are consumed, so the list and its cards do not see them.
        return true;
    }
    // Release: the click itself still goes through (a card that saw the drag ignores it).
    const bool pulled = _pulling && _pull >= threshold;
    const bool wasPulling = _pulling;
    _tracking = false;
    _pulling = false;
    _pull = 0;
    if (pulled) {
        refresh();
    } else if (wasPulling) {
        _indicator->hide();
    }
    return false;
}

void PullToRefresh::placeIndicator(int pull) {
    // The spinner hangs pull - 32 px down, but never higher than fully above the top: a 10 px pull
    // gives y = -22, and the 96 px cap gives 64.
    const int y = std::max(-ringSize, pull - ringSize);
    _indicator->move((width() - ringSize) / 2, y);
    _indicator->show();
    _indicator->raise();
}

void PullToRefresh::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_indicator->isVisible()) {
        _indicator->move((width() - ringSize) / 2, _indicator->y());
    }
}
