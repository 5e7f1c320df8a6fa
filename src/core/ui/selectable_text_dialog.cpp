/*
 * Shows a long text in a dialog as a frameless, selectable view in the code font, on the theme's
 * surface-variant colours. The view's height is estimated from the text, so short texts get a
 * short dialog and longer ones scroll. A copy button reads the stored text when it is clicked.
 */
#include "core/ui/selectable_text_dialog.h"

#include "core/ui/long_text_view.h"
#include "core/ui/theme_ext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
constexpr int maxTextHeight = 260;
}

SelectableTextDialog::SelectableTextDialog(const QWidget* context, const QString& title,
                                           const QString& text)
    : AppDialog(context, title), _text(text) {
    _view = new LongTextView(text);
    _view->setObjectName(QStringLiteral("selectableText"));
    _view->setFrameShape(QFrame::NoFrame);
    const ThemeData& theme = ThemeExt::theme(context);
    _view->setFont(theme.codeFont(9.5));
    // The view's palette is changed rather than given a style sheet, so only the base and text
    // roles change and the font set above stays in force.
    QPalette p = _view->palette();
    p.setColor(QPalette::Base, theme.colors.surfaceVariant);
    p.setColor(QPalette::Text, theme.colors.onSurfaceVariant);
    _view->setPalette(p);
    // As high as the text needs, up to a bound; beyond it the text scrolls.
    const QFontMetrics metrics(_view->font());
    // Rough line estimate: the newline count, plus the rows that long text adds at
    // LongTextView::rowLength characters each, plus 2 rows of slack. With a line spacing of 15, an
    // estimate of 10 lines gives 10*15+16 = 166 px. An estimate of 20 lines gives 316, which the
    // bound cuts to 260.
    const qsizetype lines =
        text.count(QLatin1Char('\n')) + 2 + text.size() / LongTextView::rowLength;
    _view->setFixedHeight(
        int(std::min<qsizetype>(maxTextHeight, lines * metrics.lineSpacing() + 16)));
    setContent(_view);
}

QPushButton* SelectableTextDialog::addCopyAction(const QString& label,
                                                 std::function<void()> onCopied) {
    // The lambda reads _text through `this` when the button is clicked, and owns the moved-in
    // callback, which runs only once the clipboard has been set.
    QPushButton* button = adaptiveDialogAction(label, [this, onCopied = std::move(onCopied)] {
        QGuiApplication::clipboard()->setText(_text);
        if (onCopied) {
            onCopied();
        }
    });
    button->setObjectName(QStringLiteral("copyAction"));
    addAction(button);
    return button;
}
