#pragma once

#include <QColor>
#include <QWidget>

// An indicator of work under way that moves for as long as it is shown, a step every frame,
// and stands still (no timer) while hidden. Without a colour it takes the theme's primary
// colour in force.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    QColor color() const;
    void setColor(const QColor& color);
    bool running() const { return _timer != 0; }

protected:
    BusyIndicator(QWidget* parent, QColor color);
    // One step of the movement; the widget is painted again after it.
    virtual void advance() = 0;

    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    int _timer = 0;
};
