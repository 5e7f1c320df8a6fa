#pragma once

#include "core/ui/spinner.h"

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

private:
    void restore();

    bool _ready = false;
    QStackedLayout* _layout;
    QWidget* _spinner;
    QWidget* _content = nullptr;
};
