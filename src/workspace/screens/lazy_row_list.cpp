#include "workspace/screens/lazy_row_list.h"

#include "workspace/screens/thin_scroll_bar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>

namespace {
constexpr int defaultEstimate = 72;
// What one turn of the event loop may spend on building rows ahead of need.
constexpr std::chrono::milliseconds aheadBudget{2};
} // namespace

LazyRowList::LazyRowList(Factory factory, QWidget* parent)
    : QAbstractScrollArea(parent), _factory(std::move(factory)) {
    setFrameShape(QFrame::NoFrame);
    _guess = defaultEstimate;
    setVerticalScrollBar(new ThinScrollBar(Qt::Vertical, this));
    // The bar keeps its place, empty while there is nothing to scroll: a bar that came and
    // went would change the width, and every row would be built again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _ahead.setSingleShot(true);
    _ahead.setInterval(0);
    connect(&_ahead, &QTimer::timeout, this, &LazyRowList::buildAhead);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    // An opaque viewport lets a scroll move what is already painted and paint only the strip
    // that comes into view.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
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

int LazyRowList::heightOf(int row) const {
    return _heights[row] > 0 ? _heights[row] : _guess;
}

int LazyRowList::offsetOf(int row) const {
    int offset = _padding;
    for (int i = 0; i < row; ++i) {
        offset += heightOf(i) + _spacing;
    }
    return offset;
}

void LazyRowList::settleGuess(int& top) {
    const int guess = estimate();
    if (guess == _guess) {
        return;
    }
    // Rows not yet measured change size with the guess: the row at the top stays where it is
    // seen.
    int anchor = 0;
    while (anchor + 1 < rowCount() && offsetOf(anchor + 1) <= top) {
        ++anchor;
    }
    const int before = anchor < rowCount() ? offsetOf(anchor) : 0;
    _guess = guess;
    top += (anchor < rowCount() ? offsetOf(anchor) : 0) - before;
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

bool LazyRowList::near(int offset, int height, int top) const {
    const int view = viewport()->height();
    return offset + height >= top - view && offset <= top + 2 * view;
}

void LazyRowList::build(int row, int offset, int& top) {
    QWidget* widget = _factory(row, _width);
    widget->setParent(viewport());
    _widgets.insert(row, widget);
    const int before = heightOf(row);
    measure(row, widget);
    // A row above the top that turns out taller or shorter than guessed moves the scroll
    // position with it, so what is seen stays put.
    if (offset + before <= top) {
        top += _heights[row] - before;
    }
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
    // The rows in view are built now; those near it are left to `buildAhead`, a few at a time
    // between frames, so that no frame builds more than it can afford.
    bool ahead = false;
    int offset = _padding;
    for (int row = 0; row < rowCount(); ++row) {
        const int height = heightOf(row);
        if (!_widgets.value(row)) {
            if (offset + height > top && offset < top + view) {
                build(row, offset, top);
            } else if (near(offset, height, top)) {
                ahead = true;
            }
        }
        offset += heightOf(row) + _spacing;
    }
    settleGuess(top);
    updateRange();
    bar->setValue(top);
    placeRows();
    _layingOut = false;
    if (ahead) {
        _ahead.start();
    }
}

void LazyRowList::placeRows() {
    const int view = viewport()->height();
    const int top = verticalScrollBar()->value();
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
}

void LazyRowList::buildAhead() {
    if (_layingOut || _width != viewport()->width()) {
        return;
    }
    _layingOut = true;
    QElapsedTimer spent;
    spent.start();
    QScrollBar* bar = verticalScrollBar();
    int top = bar->value();
    // Rows below the view first, the way a reader goes.
    QList<std::pair<int, int>> wanted; // row, offset
    int offset = _padding;
    for (int row = 0; row < rowCount(); ++row) {
        const int height = heightOf(row);
        if (!_widgets.value(row) && near(offset, height, top)) {
            wanted.append({row, offset});
        }
        offset += height + _spacing;
    }
    std::stable_partition(wanted.begin(), wanted.end(),
                          [top](const std::pair<int, int>& w) { return w.second >= top; });
    qsizetype done = 0;
    for (const auto& [row, rowOffset] : std::as_const(wanted)) {
        if (done > 0 && spent.elapsed() >= aheadBudget.count()) {
            break;
        }
        // Offsets above a row just measured shift with it; rows below keep theirs.
        build(row, rowOffset, top);
        ++done;
        if (rowOffset < top) {
            break; // what lies below it moved: look again at the next turn
        }
    }
    settleGuess(top);
    updateRange();
    bar->setValue(top);
    placeRows();
    _layingOut = false;
    if (done < wanted.size()) {
        _ahead.start();
    }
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

void LazyRowList::scrollContentsBy(int, int dy) {
    // A jump of a whole view or more has nothing left to move.
    if (!_layingOut && std::abs(dy) < viewport()->height()) {
        viewport()->scroll(0, dy);
    }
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
