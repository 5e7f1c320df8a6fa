#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

class QPainter;

// The Google mark: four filled outlines in a 48-unit square, blue, green, yellow, red.
class GoogleLogoPainter {
public:
    void paint(QPainter& canvas, QSizeF size) const;
};

// The Apple mark: the body with its bite and the leaf in a 100-unit square, in one colour.
class AppleLogoPainter {
public:
    explicit AppleLogoPainter(QColor color) : color(color) {}
    void paint(QPainter& canvas, QSizeF size) const;
    bool shouldRepaint(const AppleLogoPainter& old) const { return old.color != color; }

    QColor color;
};

class GoogleLogo : public QWidget {
    Q_OBJECT
public:
    explicit GoogleLogo(int size = 24, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GoogleLogoPainter _painter;
};

class AppleLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppleLogo(int size = 24, QColor color = Qt::white, QWidget* parent = nullptr);
    QColor color() const { return _painter.color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppleLogoPainter _painter;
};

// The Facebook mark: the letter "f" in the heaviest Helvetica, line height 1.0.
class FacebookLogo : public QLabel {
    Q_OBJECT
public:
    explicit FacebookLogo(int size = 26, QColor color = Qt::white, QWidget* parent = nullptr);
};
