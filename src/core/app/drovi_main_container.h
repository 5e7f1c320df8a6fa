#pragma once

#include <QWidget>

class QStackedLayout;

// The signed-in home: a centred spinner until the saved drive connection is restored, then
// the site list. Each one restores afresh when it is created.
class DroviMainContainer : public QWidget {
    Q_OBJECT
public:
    explicit DroviMainContainer(QWidget* parent = nullptr);
    bool ready() const { return _ready; }
    QWidget* content() const { return _content; }

signals:
    void becameReady();

private:
    void restore();

    bool _ready = false;
    QStackedLayout* _layout;
    QWidget* _spinner;
    QWidget* _content = nullptr;
};

// A spinning progress ring in the theme's primary colour.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _angle = 0;
    int _timer = 0;
};
