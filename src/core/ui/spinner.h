#pragma once

#include <QColor>
#include <QWidget>

// A spinning progress ring. Without a colour it takes the theme's primary colour; `small`
// gives the compact ring that sits inside a card or a button row.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = 40, QColor color = QColor());
    static Spinner* small(const QColor& color = QColor(), QWidget* parent = nullptr);

    QColor color() const;
    void setColor(const QColor& color);
    bool spinning() const { return _timer != 0; }
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    QColor _color;
    int _angle = 0;
    int _timer = 0;
};
