#pragma once

#include <QScrollBar>

// A scroll bar drawn as a rounded thumb alone, without groove or arrows. It behaves as the
// style's bar does, but repainting it as the list moves costs next to nothing.
class ThinScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ThinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
