#include "core/ui/linear_progress.h"

#include <QPainter>

namespace {
// One sweep of the segment takes about 1.4 s at 60 frames a second.
constexpr int phaseStep = 12;
constexpr int phaseEnd = 1000;
} // namespace

LinearProgress::LinearProgress(QWidget* parent, int thickness, QColor color)
    : BusyIndicator(parent, std::move(color)) {
    setObjectName(QStringLiteral("linearProgress"));
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgress::advance() {
    _phase = (_phase + phaseStep) % phaseEnd;
}

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor track = color();
    track.setAlpha(60);
    painter.fillRect(rect(), track);
    // The segment, a third of the width, enters at the left and leaves at the right.
    const qreal segment = width() / 3.0;
    const qreal start = (width() + segment) * _phase / phaseEnd - segment;
    painter.fillRect(QRectF(start, 0, segment, height()), color());
}
