#include "workspace/screens/code_block.h"

#include "core/ui/theme_ext.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

QString CodeBlock::cut(const QString& code) {
    if (code.size() <= maxUnits) {
        return code;
    }
    qsizetype end = maxUnits;
    if (code.at(end - 1).isHighSurrogate() && code.at(end).isLowSurrogate()) {
        --end;
    }
    return code.left(end) + QStringLiteral("\n\u2026");
}

CodeBlock::CodeBlock(const QString& label, const QString& code, QWidget* parent) : QWidget(parent) {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("codeLabel"));
    caption->setTextFormat(Qt::PlainText);
    QFont captionFont = theme.textFont(-1, QFont::Bold);
    captionFont.setPointSizeF(font().pointSizeF() * 0.8);
    caption->setFont(captionFont);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    layout->addWidget(caption);

    _code = new QLabel(cut(code));
    _code->setObjectName(QStringLiteral("code"));
    _code->setTextFormat(Qt::PlainText);
    _code->setWordWrap(false);
    _code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont codeFont = theme.codeFont();
    codeFont.setPointSizeF(font().pointSizeF() * 0.85);
    _code->setFont(codeFont);
    _code->setContentsMargins(10, 8, 10, 8);
    _code->setStyleSheet(QStringLiteral("background: transparent;"));
    // The label's own size hint is capped near the screen's width; long lines need it all.
    const QFontMetrics metrics(codeFont);
    const QStringList lines = _code->text().split(u'\n');
    int longest = 0;
    for (const QString& line : lines) {
        longest = std::max(longest, metrics.horizontalAdvance(line));
    }
    const QMargins margins = _code->contentsMargins();
    _code->setFixedSize(longest + margins.left() + margins.right() + 2,
                        static_cast<int>(lines.size()) * metrics.lineSpacing() + margins.top() +
                            margins.bottom());

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("codeBox"));
    _scroll->setWidget(_code);
    _scroll->setWidgetResizable(false);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setFrameShape(QFrame::NoFrame);
    QColor tint = theme.isDark() ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10);
    _scroll->setStyleSheet(QStringLiteral("#codeBox { background-color: %1; border-radius: 8px; }")
                               .arg(tint.name(QColor::HexArgb)));
    _scroll->viewport()->setAutoFillBackground(false);
    // Room for the whole text and for the sideways bar beneath it.
    _scroll->setFixedHeight(_code->sizeHint().height() +
                            _scroll->horizontalScrollBar()->sizeHint().height());
    _scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(_scroll);
}

QString CodeBlock::shownCode() const {
    return _code->text();
}
