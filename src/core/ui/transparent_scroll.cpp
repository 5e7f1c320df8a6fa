#include "core/ui/transparent_scroll.h"

#include <QScrollArea>
#include <QScrollBar>

QScrollArea* transparentScroll(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Clear without a style sheet on the area: one there would put every widget inside, each
    // card of a long list, through the style sheet engine. Only the bars keep theirs.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()}) {
        bar->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    return scroll;
}
