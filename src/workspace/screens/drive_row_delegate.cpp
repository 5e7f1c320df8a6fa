/*
 * Paints the Drive tab's rows from the model's precomputed Row data, reached by casting the
 * index's model to DriveItemsModel. Each row has a fixed height and no width of its own. Icons
 * come from two lazy caches: glyph pixmaps keyed by name, colour and size, and tinted leading
 * squares keyed by icon and device pixel ratio. The square's glyph is itself drawn from the glyph
 * cache. menuRect is static, so the rectangle the "more" glyph is drawn in can also be hit-tested
 * outside paint.
 */
#include "workspace/screens/drive_row_delegate.h"

#include "core/ui/icons.h"
#include "core/ui/theme_ext.h"
#include "workspace/screens/drive_items_model.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
// Gap between the row's left edge and the leading square.
constexpr int padding = 16;
// Side of the leading square, in logical pixels.
constexpr int leadingSize = 40;
} // namespace

QSize DriveRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: the list makes every row as wide as its view. A width taken from
    // the option (the list's contents) would keep the rows as wide as the widest view they
    // ever had, pushing their menus out of a narrower one.
    return {0, rowHeight};
}

// A trailingWidth-wide strip ending 4 px inside the row's right edge. For a row with right() 399,
// x is 399 − 48 − 4 = 347, so the strip covers 347 to 394.
QRect DriveRowDelegate::menuRect(const QRect& row) {
    return {row.right() - trailingWidth - 4, row.top(), trailingWidth, row.height()};
}

const QPixmap& DriveRowDelegate::glyph(const QString& name, const QColor& color, int size) const {
    // The colour goes in as #AARRGGBB, so two colours differing only in alpha get separate
    // entries.
    const QString key = name + u'|' + color.name(QColor::HexArgb) + u'|' + QString::number(size);
    auto it = _glyphs.find(key);
    if (it == _glyphs.end()) {
        it = _glyphs.insert(key, Icons::icon(name, color, size).pixmap(size, size));
    }
    return *it;
}

const QPixmap& DriveRowDelegate::tile(const DriveIcon& icon, qreal ratio) const {
    // The ratio is in the key so that windows on screens of different density each get a square
    // sharp at their own scale.
    const QString key =
        icon.name + u'|' + QString::number(icon.rgb, 16) + u'|' + QString::number(ratio);
    auto it = _tiles.find(key);
    if (it != _tiles.end()) {
        return *it;
    }
    // Allocated in device pixels and then told its ratio: at ratio 2 the pixmap is 80×80 but
    // paints as 40×40.
    QPixmap pixmap(QSize(leadingSize, leadingSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = QColor::fromRgb(icon.rgb);
    QColor tint = color;
    // A faint wash of the icon's own colour behind the full-strength glyph.
    tint.setAlpha(0x24);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, leadingSize, leadingSize), 10, 10);
    painter.fillPath(rounded, tint);
    // The 22 px glyph is centred in the 40 px square: 40 / 2 − 11 = 9 on each axis.
    painter.drawPixmap(QPoint(leadingSize / 2 - 11, leadingSize / 2 - 11),
                       glyph(icon.name, color, 22));
    painter.end();
    return *_tiles.insert(key, pixmap);
}

void DriveRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The cast assumes this delegate is only set on views whose model is a DriveItemsModel.
    const auto* model = static_cast<const DriveItemsModel*>(index.model());
    const DriveItemsModel::Row& row = model->row(index.row());
    const ThemeData& theme = ThemeExt::theme(option.widget);
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Focus gets a stronger wash (alpha 20) than hover (alpha 12); a row with both takes the focus
    // value.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        QColor hover = theme.colors.onSurface;
        hover.setAlpha(option.state & QStyle::State_HasFocus ? 20 : 12);
        painter->fillRect(rect, hover);
    }

    // Leading: the icon on a square tinted with its colour.
    const QRect square(rect.left() + padding, rect.top() + (rect.height() - leadingSize) / 2,
                       leadingSize, leadingSize);
    // The painter's device ratio selects, or builds, the tile made for this screen's density.
    painter->drawPixmap(square.topLeft(), tile(row.icon, painter->device()->devicePixelRatio()));

    // Trailing.
    const QRect trailing = menuRect(rect);
    const QColor muted = theme.colors.onSurfaceVariant;
    if (row.trailing == DriveItemsModel::Trailing::chevron) {
        painter->drawPixmap(trailing.center() - QPoint(11, 11),
                            glyph(QStringLiteral("chevron_right"), muted, 22));
    } else if (row.trailing == DriveItemsModel::Trailing::menu) {
        painter->drawPixmap(trailing.center() - QPoint(11, 11),
                            glyph(QStringLiteral("more_vert"), muted, 22));
    }

    // The two lines of text.
    const int textLeft = square.right() + 14;
    // The text stops 4 px before the trailing strip, whether or not a glyph is drawn there.
    const int textRight = trailing.left() - 4;
    QFont nameFont = theme.textFont(11.5, QFont::DemiBold);
    QFont subFont = theme.textFont(9.5);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics subMetrics(subFont);
    const int lineGap = 3;
    const int block = nameMetrics.height() + lineGap + subMetrics.height();
    // Centres the name, the 3 px gap and the subtitle together as one block within the 64 px row.
    const int top = rect.top() + (rect.height() - block) / 2;
    // Room for the lock: a 4 px gap, the 14 px glyph and 2 px more. The name is elided to fit what
    // is left.
    const int lockSpace = row.readOnly ? 20 : 0;
    const QString name =
        nameMetrics.elidedText(row.item.name, Qt::ElideRight, textRight - textLeft - lockSpace);
    painter->setFont(nameFont);
    painter->setPen(theme.colors.onSurface);
    const QRect nameRect(textLeft, top, textRight - textLeft - lockSpace, nameMetrics.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (row.readOnly) {
        // Placed after the elided name's actual advance, so the lock sits right after short names
        // rather than at the far end.
        const int x = textLeft + nameMetrics.horizontalAdvance(name) + 4;
        painter->drawPixmap(x, top + (nameMetrics.height() - 14) / 2,
                            glyph(QStringLiteral("lock"), muted, 14));
    }
    painter->setFont(subFont);
    painter->setPen(muted);
    const QRect subRect(textLeft, top + nameMetrics.height() + lineGap, textRight - textLeft,
                        subMetrics.height());
    painter->drawText(
        subRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        subMetrics.elidedText(model->subtitle(index.row()), Qt::ElideRight, subRect.width()));

    // The thin divider under every row.
    QColor divider = theme.colors.outlineVariant;
    // Runs from the text's left edge to the row's right, leaving the space under the leading
    // square open.
    painter->fillRect(QRect(textLeft, rect.bottom(), rect.right() - textLeft, 1), divider);
    // Balances the save at the start, so the font, pen and render hint set here do not leak into
    // the view's other painting.
    painter->restore();
}
