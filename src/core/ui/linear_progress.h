#pragma once

#include "core/ui/busy_indicator.h"

// A thin indeterminate progress bar: a segment that sweeps along a faint track.
class LinearProgress : public BusyIndicator {
    Q_OBJECT
public:
    explicit LinearProgress(QWidget* parent = nullptr, int thickness = 3, QColor color = QColor());

    QSize sizeHint() const override { return {120, height()}; }

protected:
    void advance() override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _phase = 0; // per mille of one sweep
};
