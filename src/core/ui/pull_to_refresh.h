#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;
class Spinner;

// Wraps a scrolling area so that dragging its content down while it shows its top, past a
// threshold, starts a refresh; a ring follows the pull and spins while the refresh runs. A pull
// while a refresh runs starts nothing. Drags over the cards and buttons of the list count too.
class PullToRefresh : public QWidget {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<void>()>;
    static constexpr int threshold = 64;

    PullToRefresh(QAbstractScrollArea* area, Refresh onRefresh, QWidget* parent = nullptr);
    ~PullToRefresh() override;

    Spinner* indicator() const { return _indicator; }
    bool refreshing() const { return _refreshing; }
    // Runs the refresh as a pull past the threshold does; nothing while one runs.
    void refresh();
    void setIndicatorColor(const QColor& color);

signals:
    void refreshFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool insideArea(QObject* watched) const;
    void placeIndicator(int pull);

    QAbstractScrollArea* _area;
    Refresh _onRefresh;
    Spinner* _indicator;
    bool _refreshing = false;
    bool _tracking = false;
    bool _pulling = false;
    QPoint _start;
    int _pull = 0;
};
