#include "workspace/screens/growing_input.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

namespace {
constexpr qreal cornerRadius = 18;
} // namespace

GrowingInput::GrowingInput(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The outline is painted here: a style sheet's corner radius larger than half the field's
    // height is dropped, and one line is less than twice the radius high.
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(11, 5, 11, 5);
    _outline = palette().color(QPalette::Mid);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingInput::fit);
    fit();
}

int GrowingInput::visibleLines() const {
    // The plain-text layout measures the document in lines, wrapped lines included.
    const int lines = static_cast<int>(document()->size().height());
    return std::clamp(lines, 1, maxLines);
}

void GrowingInput::fit() {
    const int lines = static_cast<int>(document()->size().height());
    // The bar shows only once the text is taller than the field may grow.
    setVerticalScrollBarPolicy(lines > maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const QMargins margins = contentsMargins() + viewportMargins();
    const int height = visibleLines() * fontMetrics().lineSpacing() +
                       static_cast<int>(2 * document()->documentMargin()) + margins.top() +
                       margins.bottom();
    if (height != this->height()) {
        setFixedHeight(height);
    }
}

void GrowingInput::setOutlineColor(const QColor& color) {
    _outline = color;
    update();
}

bool GrowingInput::event(QEvent* event) {
    // The field's own paint (the viewport paints the text): the outline alone.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_outline, 1));
        painter.setBrush(Qt::NoBrush);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::min(cornerRadius, box.height() / 2);
        painter.drawRoundedRect(box, radius, radius);
        return true;
    }
    return QPlainTextEdit::event(event);
}

void GrowingInput::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        emit submitted();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GrowingInput::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fit();
}
