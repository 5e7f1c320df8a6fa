#include "workspace/screens/code_block.h"

#include "core/ui/theme_ext.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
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

    QFont codeFont = theme.codeFont();
    codeFont.setPointSizeF(font().pointSizeF() * 0.85);
    _code = new CodeView(cut(code), codeFont, theme.colors.onSurface);
    _code->setObjectName(QStringLiteral("code"));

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

namespace {
constexpr int codePadX = 10;
constexpr int codePadY = 8;
} // namespace

CodeView::CodeView(const QString& code, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), _text(code), _lines(code.split(u'\n')), _color(color) {
    setFont(font);
    const QFontMetrics metrics(font);
    int longest = 0;
    for (const QString& line : std::as_const(_lines)) {
        longest = std::max(longest, metrics.horizontalAdvance(line));
    }
    _size = QSize(longest + 2 * codePadX + 2,
                  static_cast<int>(_lines.size()) * metrics.lineSpacing() + 2 * codePadY);
    setFixedSize(_size);
}

void CodeView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(_color);
    const QFontMetrics metrics(font());
    const int step = metrics.lineSpacing();
    const QRect area = event->rect();
    const qsizetype first = std::max(0, (area.top() - codePadY) / step);
    const qsizetype last =
        std::min<qsizetype>(_lines.size() - 1, (area.bottom() - codePadY) / step + 1);
    for (qsizetype i = first; i <= last; ++i) {
        painter.drawText(codePadX, codePadY + static_cast<int>(i) * step + metrics.ascent(),
                         _lines[i]);
    }
}

QString CodeBlock::shownCode() const {
    return _code->text();
}
