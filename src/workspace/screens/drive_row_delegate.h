#pragma once

#include "workspace/drive_browser_rules.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// Paints one row of the Drive tab: the icon on a tinted rounded square, the name with the lock
// of a read-only entry, the date and size (or the folder label), and the chevron or the "more"
// button. Glyphs and the tinted squares behind them are painted once per colour and kept:
// an antialiased shape filled on every paint hands its spans to the thread pool and waits.
class DriveRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 64;
    static constexpr int trailingWidth = 48;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The area of a row's "more" button.
    static QRect menuRect(const QRect& row);

private:
    const QPixmap& glyph(const QString& name, const QColor& color, int size) const;
    // The leading square with its icon.
    const QPixmap& tile(const DriveIcon& icon, qreal ratio) const;
    mutable QHash<QString, QPixmap> _glyphs;
    mutable QHash<QString, QPixmap> _tiles;
};
