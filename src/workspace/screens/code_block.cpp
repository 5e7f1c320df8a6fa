/*
 * Shows a piece of code under a small caption inside a tinted box that scrolls sideways. CodeBlock
 * builds the caption and a scroll area around a CodeView, and paints the tint itself under the
 * transparent scroll area. CodeView sizes itself once from the widest line and lays out each line
 * as a QStaticText only when that line is first painted. cut bounds how much text any of this
 * handles.
 */
#include "workspace/screens/code_block.h"

#include "core/ui/theme_ext.h"
#include "workspace/screens/text_color.h"
#include "workspace/screens/thin_scroll_bar.h"

#include <QFontInfo>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

QString CodeBlock::cut(const QString& code) {
    // A text of up to maxUnits UTF-16 units passes unchanged; a longer one keeps maxUnits units
    // and gains a final line with an ellipsis.
    if (code.size() <= maxUnits) {
        return code;
    }
    qsizetype end = maxUnits;
    // Stepping back one unit keeps a surrogate pair from being split at the cut, which would leave
    // a lone high surrogate.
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
    setTextColor(caption, theme.colors.onSurfaceVariant);
    layout->addWidget(caption);

    QFont codeFont = theme.codeFont();
    codeFont.setPointSizeF(font().pointSizeF() * 0.85);
    // The characters as they stand in the file, without the font's ligatures; laying the text
    // out without shaping is also several times cheaper.
    codeFont.setStyleStrategy(QFont::PreferNoShaping);
    _code = new CodeView(cut(code), codeFont, theme.colors.onSurface);
    _code->setObjectName(QStringLiteral("code"));

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("codeBox"));
    _scroll->setHorizontalScrollBar(new ThinScrollBar(Qt::Horizontal, _scroll));
    _scroll->setWidget(_code);
    // The scroll area fills its widget's background, which would hide the box's tint.
    _code->setAutoFillBackground(false);
    // Because the scroll area does not resize it, the code view keeps its fixed size and a wider
    // text scrolls sideways instead of wrapping.
    _scroll->setWidgetResizable(false);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The box's tint is painted by the block beneath the transparent scroll area.
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _tint = theme.isDark() ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10);
    // Room for the whole text and for the sideways bar beneath it.
    _scroll->setFixedHeight(_code->sizeHint().height() +
                            _scroll->horizontalScrollBar()->sizeHint().height());
    _scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(_scroll);
}

void CodeBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_tint);
    // The rounded tint follows the scroll area's geometry, so it also covers the strip of the
    // scroll bar.
    painter.drawRoundedRect(QRectF(_scroll->geometry()), 8, 8);
}

namespace {
constexpr int codePadX = 10;
constexpr int codePadY = 8;

bool printableAscii(const QString& line) {
    // Control characters and anything from U+007F up, such as tabs or accented letters, send the
    // line to real measuring.
    return std::all_of(line.cbegin(), line.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}
} // namespace

CodeView::CodeView(const QString& code, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), _text(code), _lines(code.split(u'\n')), _color(color) {
    setFont(font);
    _laidOut.resize(_lines.size());
    const QFontMetricsF metrics(font);
    // Shaping every line only to learn the widest would cost more than the block's whole paint;
    // in a fixed-pitch font a line of plain ASCII is its length in cells.
    const bool fixedPitch = QFontInfo(font).fixedPitch();
    // The advance of '0' stands for every cell; in a fixed-pitch font at 8 pixels a cell, a
    // 40-character ASCII line measures 320.
    const qreal cell = metrics.horizontalAdvance(u'0');
    qreal longest = 0;
    for (const QString& line : std::as_const(_lines)) {
        const qreal width = fixedPitch && printableAscii(line)
                                ? cell * static_cast<qreal>(line.size())
                                : metrics.horizontalAdvance(line);
        longest = std::max(longest, width);
    }
    _size =
        QSize(static_cast<int>(std::ceil(longest)) + 2 * codePadX + 2,
              static_cast<int>(_lines.size()) * QFontMetrics(font).lineSpacing() + 2 * codePadY);
    setFixedSize(_size);
}

void CodeView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(_color);
    const QFontMetrics metrics(font());
    const int step = metrics.lineSpacing();
    const QRect area = event->rect();
    // Only the lines that meet the exposed rectangle are painted. first and last come from the
    // area's edges counted in line steps; last reaches one line further down and is clamped to the
    // final line.
    const qsizetype first = std::max(0, (area.top() - codePadY) / step);
    const qsizetype last =
        std::min<qsizetype>(_lines.size() - 1, (area.bottom() - codePadY) / step + 1);
    for (qsizetype i = first; i <= last; ++i) {
        QStaticText& line = _laidOut[i];
        // An empty static text marks a line not laid out yet. Lines that are truly empty are never
        // set, so they stay empty and draw nothing.
        if (line.text().isEmpty() && !_lines[i].isEmpty()) {
            line.setText(_lines[i]);
            line.setTextFormat(Qt::PlainText);
            // A width of -1 keeps the line on one row, without wrapping.
            line.setTextWidth(-1);
        }
        painter.drawStaticText(codePadX, codePadY + static_cast<int>(i) * step, line);
    }
}

QString CodeBlock::shownCode() const {
    return _code->text();
}
