#include "core/ui/icons.h"

#include "core/ui/app_fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cctype>
#include <optional>

namespace {

// One `"name": hexdigits` entry of the code point table at `at`, or none; `at` moves past it.
std::optional<std::pair<QString, char32_t>> entryAt(QByteArrayView text, qsizetype& at) {
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    qsizetype i = at + 1;
    while (i < text.size() && isNameChar(text[i])) {
        ++i;
    }
    if (i == at + 1 || i >= text.size() || text[i] != '"') {
        return std::nullopt;
    }
    const QByteArrayView name = text.sliced(at + 1, i - at - 1);
    for (++i; i < text.size() && isBlank(text[i]); ++i) {
    }
    if (i >= text.size() || text[i] != ':') {
        return std::nullopt;
    }
    for (++i; i < text.size() && isBlank(text[i]); ++i) {
    }
    const qsizetype digits = i;
    while (i < text.size() && i - digits < 6 &&
           std::isxdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i - digits < 4) {
        return std::nullopt;
    }
    at = i;
    return std::pair{QString::fromLatin1(name),
                     char32_t(text.sliced(digits, i - digits).toUInt(nullptr, 16))};
}

// name → code point, read from the icon set's own code point table (embedded at build time).
const QHash<QString, char32_t>& codepoints() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> result;
        QFile file(QStringLiteral(":/fonts/icons/codepoints"));
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        const QByteArray text = file.readAll();
        for (qsizetype at = text.indexOf('"'); at >= 0; at = text.indexOf('"', at)) {
            if (const auto entry = entryAt(text, at)) {
                result.insert(entry->first, entry->second);
            } else {
                ++at;
            }
        }
        return result;
    }();
    return table;
}

QFont iconFont(int pixelSize) {
    QFont font(AppFonts::iconFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// What to draw for a name in a style: the glyph, and whether only its contour is drawn.
struct Shape {
    QString glyph;
    bool contour = false;
};

Shape shapeOf(const QString& name, Icons::Style style) {
    if (style == Icons::Style::outlined) {
        for (const QString& twin :
             {name + QStringLiteral("_outline"), name + QStringLiteral("_outlined")}) {
            const QString g = Icons::glyph(twin);
            if (!g.isEmpty()) {
                return {g, false};
            }
        }
        return {Icons::glyph(name), true};
    }
    return {Icons::glyph(name), false};
}

QPixmap paint(const Shape& shape, const QColor& color, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = iconFont(size);
    if (!shape.contour) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, shape.glyph);
        return pixmap;
    }
    const QFontMetricsF metrics(font);
    const qreal x = (size - metrics.horizontalAdvance(shape.glyph)) / 2;
    const qreal baseline = (size - metrics.height()) / 2 + metrics.ascent();
    QPainterPath path;
    path.addText(QPointF(x, baseline), font, shape.glyph);
    painter.strokePath(path, QPen(color, std::max(1.0, size / 20.0)));
    return pixmap;
}

} // namespace

QString Icons::glyph(const QString& name) {
    const auto it = codepoints().constFind(name);
    if (it == codepoints().constEnd()) {
        return {};
    }
    const char32_t point = *it;
    return QString::fromUcs4(&point, 1);
}

bool Icons::has(const QString& name) {
    return codepoints().contains(name);
}

QIcon Icons::icon(const QString& name, const QColor& color, int size, Style style) {
    // Screens ask for the same few icons again and again (every card of a list): each is
    // painted once.
    static QHash<QString, QIcon> painted;
    const QString key =
        QStringLiteral("%1 %2 %3 %4").arg(name).arg(int(style)).arg(color.rgba(), 0, 16).arg(size);
    if (const auto it = painted.constFind(key); it != painted.constEnd()) {
        return *it;
    }
    const Shape shape = shapeOf(name, style);
    QIcon result;
    if (shape.glyph.isEmpty()) {
        return result;
    }
    for (qreal ratio : {1.0, 2.0}) {
        result.addPixmap(paint(shape, color, size, ratio), QIcon::Normal);
        QColor dimmed = color;
        dimmed.setAlphaF(0.38F);
        result.addPixmap(paint(shape, dimmed, size, ratio), QIcon::Disabled);
    }
    painted.insert(key, result);
    return result;
}

QLabel* Icons::label(const QString& name, int size, const QColor& color) {
    auto* label = new QLabel(glyph(name));
    label->setFont(iconFont(size));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size, size);
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

QLabel* Icons::label(const QString& name, int size, const QColor& color, Style style) {
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size, size);
    label->setPixmap(icon(name, color, size, style).pixmap(size, size));
    return label;
}
