#include "workspace/screens/lazy_row_list.h"

#include <QEvent>
#include <QScrollBar>
#include <QVariantAnimation>

namespace {
constexpr int defaultEstimate = 72;
} // namespace

LazyRowList::LazyRowList(Factory factory, QWidget* parent)
    : QAbstractScrollArea(parent), _factory(std::move(factory)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
}

void LazyRowList::setRowCount(int count) {
    for (int row = count; row < rowCount(); ++row) {
        if (QWidget* widget = _widgets.take(row)) {
            widget->deleteLater();
        }
    }
    _heights.resize(count, 0);
    layoutRows();
}

void LazyRowList::rowChanged(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    if (QWidget* widget = _widgets.take(row)) {
        widget->hide();
        widget->deleteLater();
    }
    _heights[row] = 0;
    layoutRows();
}

void LazyRowList::setSpacing(int spacing) {
    _spacing = spacing;
    layoutRows();
}

void LazyRowList::setPadding(int padding) {
    _padding = padding;
    layoutRows();
}

int LazyRowList::scrollValue() const {
    return verticalScrollBar()->value();
}

int LazyRowList::maximumScroll() const {
    return verticalScrollBar()->maximum();
}

int LazyRowList::estimate() const {
    qint64 sum = 0;
    int measured = 0;
    for (const int height : _heights) {
        if (height > 0) {
            sum += height;
            ++measured;
        }
    }
    return measured > 0 ? static_cast<int>(sum / measured) : defaultEstimate;
}

int LazyRowList::offsetOf(int row) const {
    const int guess = estimate();
    int offset = _padding;
    for (int i = 0; i < row; ++i) {
        offset += (_heights[i] > 0 ? _heights[i] : guess) + _spacing;
    }
    return offset;
}

int LazyRowList::totalHeight() const {
    return rowCount() == 0 ? 0 : offsetOf(rowCount()) - _spacing + _padding;
}

void LazyRowList::measure(int row, QWidget* widget) {
    widget->ensurePolished();
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(_width) : widget->sizeHint().height();
    _heights[row] = std::max(1, height);
}

void LazyRowList::layoutRows() {
    if (_layingOut) {
        return;
    }
    _layingOut = true;
    const int width = viewport()->width();
    if (width != _width) {
        // Every height depends on the width: build and measure afresh.
        _width = width;
        for (QWidget* widget : std::as_const(_widgets)) {
            if (widget) {
                widget->hide();
                widget->deleteLater();
            }
        }
        _widgets.clear();
        _heights.fill(0);
    }
    const int view = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    int top = bar->value();
    // Build and measure the rows in view; a row above the top that turns out taller or
    // shorter than guessed moves the scroll position with it, so what is seen stays put.
    int offset = _padding;
    const int guess = estimate();
    for (int row = 0; row < rowCount(); ++row) {
        const int height = _heights[row] > 0 ? _heights[row] : guess;
        const bool near = offset + height >= top - view && offset <= top + 2 * view;
        if (near && !_widgets.value(row)) {
            QWidget* widget = _factory(row, _width);
            widget->setParent(viewport());
            _widgets.insert(row, widget);
            const int before = _heights[row] > 0 ? _heights[row] : guess;
            measure(row, widget);
            if (offset + before <= top) {
                top += _heights[row] - before;
            }
        }
        offset += (_heights[row] > 0 ? _heights[row] : guess) + _spacing;
    }
    updateRange();
    bar->setValue(top);
    top = bar->value();
    // Rows far out of view give their widgets back.
    for (auto it = _widgets.begin(); it != _widgets.end();) {
        const int row = it.key();
        const int rowTop = offsetOf(row);
        if (!it.value() || rowTop + _heights[row] < top - 2 * view || rowTop > top + 3 * view) {
            if (it.value()) {
                it.value()->deleteLater();
                it.value()->hide();
            }
            it = _widgets.erase(it);
            continue;
        }
        it.value()->setGeometry(0, rowTop - top, _width, _heights[row]);
        it.value()->show();
        ++it;
    }
    _layingOut = false;
}

void LazyRowList::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    bar->setPageStep(view);
    bar->setRange(0, std::max(0, totalHeight() - view));
}

void LazyRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void LazyRowList::scrollContentsBy(int, int) {
    layoutRows();
}

bool LazyRowList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutRows();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void LazyRowList::animateToEnd(std::chrono::milliseconds duration) {
    if (_animation) {
        _animation->stop();
        _animation->deleteLater();
    }
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(static_cast<int>(duration.count()));
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    const int start = scrollValue();
    connect(_animation, &QVariantAnimation::valueChanged, this, [this, start](const QVariant& t) {
        const int end = maximumScroll();
        verticalScrollBar()->setValue(start + static_cast<int>((end - start) * t.toDouble()));
    });
    connect(_animation, &QVariantAnimation::finished, this, [this]() {
        verticalScrollBar()->setValue(maximumScroll());
        _animation->deleteLater();
        _animation = nullptr;
    });
    _animation->start();
}

bool LazyRowList::animating() const {
    return _animation != nullptr;
}
