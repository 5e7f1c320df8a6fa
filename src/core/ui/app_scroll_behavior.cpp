#include "core/ui/app_scroll_behavior.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QInputDevice>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

namespace {

bool draggingPointer(const QMouseEvent& mouse) {
    const QInputDevice* device = mouse.device();
    if (!device) {
        return true;
    }
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
    case QInputDevice::DeviceType::TouchScreen:
    case QInputDevice::DeviceType::TouchPad:
        return true;
    default:
        return false;
    }
}

// The innermost scroll area whose content holds `widget`, unless that is a text area.
QAbstractScrollArea* areaOf(QWidget* widget) {
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(at->parentWidget());
        if (area && at == area->viewport()) {
            const bool text = qobject_cast<QTextEdit*>(area) || qobject_cast<QPlainTextEdit*>(area);
            return text ? nullptr : area;
        }
    }
    return nullptr;
}

// Watches the pointer events of the whole program: the press goes to whatever is under it;
// once the pointer has moved past a small threshold, the area follows it, and the release lets
// go of what was pressed without a click.
class DragScroller : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
                // Follow the pointer pixel by pixel rather than row by row.
                view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
                view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            }
            return false;
        case QEvent::MouseButtonPress:
            press(watched, static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::MouseMove:
            return move(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease: {
            const bool dragged = _dragging;
            const QPointer<QWidget> target = _target;
            _area = nullptr;
            _target = nullptr;
            _dragging = false;
            if (dragged && target) {
                letGo(target);
            }
            return dragged;
        }
        default:
            return false;
        }
    }

private:
    void press(QObject* watched, QMouseEvent* mouse) {
        _area = nullptr;
        _dragging = false;
        if (!watched->isWidgetType() || mouse->button() != Qt::LeftButton ||
            !draggingPointer(*mouse)) {
            return;
        }
        _target = static_cast<QWidget*>(watched);
        _area = areaOf(_target);
        _start = _last = mouse->globalPosition().toPoint();
    }

    bool move(QMouseEvent* mouse) {
        if (!_area || !(mouse->buttons() & Qt::LeftButton)) {
            return false;
        }
        const QPoint now = mouse->globalPosition().toPoint();
        if (!_dragging) {
            if ((now - _start).manhattanLength() < threshold) {
                return false;
            }
            _dragging = true;
        }
        const QPoint delta = now - _last;
        _last = now;
        QScrollBar* horizontal = _area->horizontalScrollBar();
        QScrollBar* vertical = _area->verticalScrollBar();
        horizontal->setValue(horizontal->value() - delta.x());
        vertical->setValue(vertical->value() - delta.y());
        return true;
    }

    // In place of the drag's own release, one far outside what was pressed: buttons and cards
    // take it as a cancelled press.
    static void letGo(QWidget* target) {
        const QPointF outside(-100000, -100000);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, target->mapToGlobal(outside),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }

    static constexpr int threshold = 8;
    QPointer<QAbstractScrollArea> _area;
    QPointer<QWidget> _target;
    bool _dragging = false;
    QPoint _start;
    QPoint _last;
};

} // namespace

void AppScrollBehavior::install() {
    static QPointer<DragScroller> scroller;
    if (!scroller) {
        scroller = new DragScroller(qApp);
        qApp->installEventFilter(scroller);
    }
}
