#include "core/ui/icons.h"

#include "core/ui/app_fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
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

// Paints a glyph only when it is drawn: one pixmap per look (normal or dimmed) and device
// pixel ratio (1x or 2x), each the first time it is asked for. Which of them a request gets,
// and how it is scaled down or tinted for the other modes, is left to a plain pixmap icon that
// holds just that pixmap, so the icon looks as one holding all four would.
class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(Shape shape, const QColor& color, int size)
        : _shape(std::move(shape)), _color(color), _size(size) {}

    QIconEngine* clone() const override { return new GlyphEngine(*this); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        const QIcon& source = sourceFor(mode, state, scale);
        if (scale > 1.0) {
            return source.pixmap(size / scale, scale, mode, state);
        }
        return source.pixmap(size, 1.0, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (&sourceFor(mode, state, 1.0) == &_added) {
            return _added.actualSize(size, mode, state);
        }
        QSize actual(_size, _size);
        if (actual.width() > size.width() || actual.height() > size.height()) {
            actual.scale(size, Qt::KeepAspectRatio);
        }
        return actual;
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if ((mode == QIcon::Normal || mode == QIcon::Disabled) && state == QIcon::Off) {
            sizes << QSize(_size, _size) << QSize(_size, _size) * 2;
        }
        return sizes << _added.availableSizes(mode, state);
    }

    // A look a screen adds for a mode (a red tint under the mouse) takes that mode over.
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        _added.addPixmap(pixmap, mode, state);
    }

private:
    // The icon a request is served from: a look a screen added, or one of the painted ones,
    // whichever a pixmap icon holding them all would reach first.
    const QIcon& sourceFor(QIcon::Mode mode, QIcon::State state, qreal scale) {
        for (const auto& [m, s] : lookOrder(mode, state)) {
            if (!_added.availableSizes(m, s).isEmpty()) {
                return _added;
            }
            if (s == QIcon::Off && (m == QIcon::Normal || m == QIcon::Disabled)) {
                return painted(m == QIcon::Disabled, scale);
            }
        }
        return painted(false, scale);
    }

    // The looks a pixmap icon tries in turn for a mode and state.
    static QList<std::pair<QIcon::Mode, QIcon::State>> lookOrder(QIcon::Mode mode,
                                                                 QIcon::State state) {
        const QIcon::State other = state == QIcon::On ? QIcon::Off : QIcon::On;
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            return {{mode, state},
                    {QIcon::Normal, state},
                    {QIcon::Active, state},
                    {mode, other},
                    {QIcon::Normal, other}};
        }
        const QIcon::Mode twin = mode == QIcon::Normal ? QIcon::Active : QIcon::Normal;
        return {{mode, state}, {twin, state}, {mode, other}, {twin, other}};
    }

    // The normal or dimmed look at 1x or 2x, painted the first time it is asked for; a ratio
    // halfway between goes to the 1x pixmap, as it would in a pixmap icon.
    const QIcon& painted(bool dimmed, qreal scale) {
        const bool sharp = scale > 1.5;
        QIcon& icon = _painted[int(dimmed)][int(sharp)];
        if (icon.isNull()) {
            QColor color = _color;
            if (dimmed) {
                color.setAlphaF(0.38F);
            }
            icon.addPixmap(::paint(_shape, color, _size, sharp ? 2.0 : 1.0),
                           dimmed ? QIcon::Disabled : QIcon::Normal);
        }
        return icon;
    }

    Shape _shape;
    QColor _color;
    int _size;
    QIcon _painted[2][2]; // [dimmed][2x]
    QIcon _added;
};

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
    // made once and handed out again.
    static QHash<QString, QIcon> made;
    const QString key =
        QStringLiteral("%1 %2 %3 %4").arg(name).arg(int(style)).arg(color.rgba(), 0, 16).arg(size);
    if (const auto it = made.constFind(key); it != made.constEnd()) {
        return *it;
    }
    Shape shape = shapeOf(name, style);
    if (shape.glyph.isEmpty()) {
        return {};
    }
    const QIcon result(new GlyphEngine(std::move(shape), color, size));
    made.insert(key, result);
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
