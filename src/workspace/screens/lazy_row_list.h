#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

class QVariantAnimation;

// A vertical list that builds the widget of a row only while the row is in view (or near it)
// and deletes it again when it is scrolled far away, so a long list costs only its visible
// rows. Rows in view are built at once; rows near it are built ahead in idle time, a few per
// turn of the event loop. A row's height is measured when its widget is built; rows never built
// count with the average measured height until then, and a change of that average never moves
// what is seen. Rows keep no state of their own: what they
// show (an unfolded card, say) must live with the data the factory reads.
class LazyRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Builds the widget of `row` for a list `width` pixels wide.
    using Factory = std::function<QWidget*(int row, int width)>;

    explicit LazyRowList(Factory factory, QWidget* parent = nullptr);

    // Rows already measured keep their heights; rows beyond the old count are new.
    void setRowCount(int count);
    int rowCount() const { return static_cast<int>(_heights.size()); }
    // The row's content changed: its widget is built again and measured.
    void rowChanged(int row);
    void setSpacing(int spacing);
    void setPadding(int padding);

    // The row's widget while it exists, else none.
    QWidget* rowWidget(int row) const { return _widgets.value(row); }
    int builtRows() const { return static_cast<int>(_widgets.size()); }
    int scrollValue() const;
    int maximumScroll() const;
    // Animates to the end of the list over `duration`, easing out; the end followed is the
    // one measured at each step, so rows measured on the way do not stop it short.
    void animateToEnd(std::chrono::milliseconds duration);
    bool animating() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    int estimate() const;
    int heightOf(int row) const;
    // Takes the average measured height as the new guess, moving `top` with the row there.
    void settleGuess(int& top);
    bool near(int offset, int height, int top) const;
    // Builds and measures `row`, which starts at `offset`; corrects `top` when the row lies
    // above it.
    void build(int row, int offset, int& top);
    void buildAhead();
    void placeRows();
    int offsetOf(int row) const;
    int totalHeight() const;
    void measure(int row, QWidget* widget);
    void layoutRows();
    void updateRange();

    Factory _factory;
    QList<int> _heights; // measured, or 0 when not yet
    QHash<int, QPointer<QWidget>> _widgets;
    int _width = -1;
    int _guess;
    int _spacing = 8;
    int _padding = 12;
    bool _layingOut = false;
    QVariantAnimation* _animation = nullptr;
    QTimer _ahead;
};
