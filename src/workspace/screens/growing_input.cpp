#include "workspace/screens/growing_input.h"

#include <QKeyEvent>
#include <QTextBlock>

GrowingInput::GrowingInput(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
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
    const QMargins margins = contentsMargins();
    const int height = visibleLines() * fontMetrics().lineSpacing() +
                       static_cast<int>(2 * document()->documentMargin()) + margins.top() +
                       margins.bottom();
    if (height != this->height()) {
        setFixedHeight(height);
    }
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
