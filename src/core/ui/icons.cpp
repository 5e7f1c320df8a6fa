#include "core/ui/icons.h"

#include "core/ui/app_fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

namespace {

// name → code point, read from the icon set's own code point table (embedded at build time).
const QHash<QString, char32_t>& codepoints() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> result;
        QFile file(QStringLiteral(":/fonts/icons/codepoints"));
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        static const QRegularExpression entry(
            QStringLiteral("\"([a-z0-9_]+)\"\\s*:\\s*([0-9a-fA-F]{4,6})"));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = entry.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            result.insert(match.captured(1), match.captured(2).toUInt(nullptr, 16));
        }
        return result;
    }();
    return table;
}

QFont iconFont(int pixelSize) {
    AppFonts::load();
    QFont font(AppFonts::iconFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap paint(const QString& glyph, const QColor& color, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(size));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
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

QIcon Icons::icon(const QString& name, const QColor& color, int size) {
    const QString g = glyph(name);
    QIcon result;
    if (g.isEmpty()) {
        return result;
    }
    for (qreal ratio : {1.0, 2.0}) {
        result.addPixmap(paint(g, color, size, ratio), QIcon::Normal);
        QColor dimmed = color;
        dimmed.setAlphaF(0.38F);
        result.addPixmap(paint(g, dimmed, size, ratio), QIcon::Disabled);
    }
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
