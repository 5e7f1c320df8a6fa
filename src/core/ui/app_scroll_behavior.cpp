#include "core/ui/app_scroll_behavior.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace {
// Drags with the left button scroll the area once they pass a small threshold, so a plain
// click still reaches the list.
class DragScroller : public QObject {
public:
    explicit DragScroller(QAbstractScrollArea* area) : QObject(area), _area(area) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                mouse->source() == Qt::MouseEventNotSynthesized) {
                _pressed = true;
                _dragging = false;
                _last = mouse->globalPosition().toPoint();
                _start = _last;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!_pressed || !(mouse->buttons() & Qt::LeftButton)) {
                return false;
            }
            const QPoint now = mouse->globalPosition().toPoint();
            if (!_dragging && (now - _start).manhattanLength() < threshold) {
                return false;
            }
            _dragging = true;
            const QPoint delta = now - _last;
            _last = now;
            _area->horizontalScrollBar()->setValue(_area->horizontalScrollBar()->value() -
                                                   delta.x());
            _area->verticalScrollBar()->setValue(_area->verticalScrollBar()->value() - delta.y());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const bool consumed = _dragging;
            _pressed = false;
            _dragging = false;
            return consumed;
        }
        default:
            return false;
        }
    }

private:
    static constexpr int threshold = 8;
    QAbstractScrollArea* _area;
    bool _pressed = false;
    bool _dragging = false;
    QPoint _start;
    QPoint _last;
};
} // namespace

void AppScrollBehavior::apply(QAbstractScrollArea* area) {
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        // Follow the pointer pixel by pixel rather than row by row.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    area->viewport()->installEventFilter(new DragScroller(area));
}
