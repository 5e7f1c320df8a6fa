#pragma once

#include "core/ui/busy_indicator.h"

// A spinning progress ring. Without a colour it takes the theme's primary colour; `small`
// gives the compact ring that sits inside a card or a button row.
class Spinner : public BusyIndicator {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = 40, QColor color = QColor());
    static Spinner* small(const QColor& color = QColor(), QWidget* parent = nullptr);

    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void advance() override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _diameter;
    int _angle = 0;
};
