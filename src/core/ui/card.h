#pragma once

#include <QColor>
#include <QFrame>

// A surface with rounded corners for one item of a list or one block of a screen. Without a
// colour it takes the theme's card colour. A tappable card reports a click of its own area
// (not one on a button inside it) as `tapped` unless the mouse moved away meanwhile (a drag
// that scrolls or pulls the list is no tap), shows a pointing hand and lights up under the
// mouse; Enter or Space taps it when it has the focus.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, QColor color = QColor(), int radius = 16);

    void setColor(const QColor& color);
    QColor color() const;
    void setTappable(bool tappable);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor _color;
    int _radius;
    bool _tappable = false;
    bool _pressed = false;
    QPoint _pressAt;
    bool _hovered = false;
};
