/*
 * Builds the kit's buttons from one QPushButton subclass whose whole look is a style sheet that
 * restyle generates from the look, the main colour and the foreground. The factories choose the
 * look, and filled ones also pass a foreground through setColors, which restyles. A named icon is
 * tinted with the foreground on filled buttons and with the main colour otherwise.
 */
#include "core/ui/app_button.h"

#include "core/ui/icons.h"

namespace {
// Scales the colour's existing alpha rather than replacing it: an opaque colour at 0.38 becomes
// 38% opaque, and one already at 50% becomes 19%.
QString rgba(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha * color.alphaF()));
    return color.name(QColor::HexArgb);
}
} // namespace

AppButton::AppButton(Look look, const QString& label, const QColor& color, const QString& icon,
                     QWidget* parent)
    : QPushButton(label, parent), _look(look), _color(color), _icon(icon) {
    setCursor(Qt::PointingHandCursor);
    // Not auto-default, so the button does not become a dialog's default button when it takes
    // focus.
    setAutoDefault(false);
    restyle();
}

AppButton* AppButton::filled(const QString& label, const QColor& color, const QString& icon,
                             const QColor& foreground) {
    auto* button = new AppButton(Look::filled, label, color, icon);
    // The constructor already styled the button with the default white foreground; this restyles
    // it with the given one.
    button->setColors(color, foreground);
    return button;
}

AppButton* AppButton::fullWidth(const QString& label, const QColor& color, const QString& icon,
                                const QColor& foreground) {
    auto* button = filled(label, color, icon, foreground);
    button->setFullWidth(true);
    return button;
}

AppButton* AppButton::outlined(const QString& label, const QColor& color, const QString& icon) {
    return new AppButton(Look::outlined, label, color, icon);
}

AppButton* AppButton::text(const QString& label, const QColor& color, const QString& icon) {
    return new AppButton(Look::text, label, color, icon);
}

void AppButton::setColors(const QColor& color, const QColor& foreground) {
    _color = color;
    _foreground = foreground;
    restyle();
}

void AppButton::setFullWidth(bool fullWidth) {
    // Expanding fills the slot's width. The vertical policy is fixed either way, and turning full
    // width off sets the minimum height back to 0.
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumHeight(fullWidth ? 48 : 0);
}

void AppButton::restyle() {
    const bool filled = _look == Look::filled;
    const QColor ink = filled ? _foreground : _color;
    // An empty icon name leaves the button's current icon untouched.
    if (!_icon.isEmpty()) {
        setIcon(Icons::icon(_icon, ink, 20));
        setIconSize(QSize(20, 20));
    }
    QString sheet;
    switch (_look) {
    case Look::filled:
        // Hover lightens and press darkens the fill by 10% through lighter(110) and darker(110).
        // Disabled shows the fill at 38% and the text at 60% of their alpha.
        sheet = QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                               " border-radius: 12px; padding: 10px 18px; font-weight: 600; }"
                               "QPushButton:hover { background-color: %3; }"
                               "QPushButton:pressed { background-color: %4; }"
                               "QPushButton:disabled { background-color: %5; color: %6; }")
                    .arg(_color.name(QColor::HexArgb), _foreground.name(QColor::HexArgb),
                         _color.lighter(110).name(QColor::HexArgb),
                         _color.darker(110).name(QColor::HexArgb), rgba(_color, 0.38),
                         rgba(_foreground, 0.6));
        break;
    case Look::outlined:
        // The outlined border is drawn at 60% of the colour's alpha and the hover fill at 10%.
        // Padding is 9 by 16 px against the filled look's 10 by 18 px.
        sheet = QStringLiteral("QPushButton { background: transparent; color: %1;"
                               " border: 1px solid %2; border-radius: 12px; padding: 9px 16px;"
                               " font-weight: 600; }"
                               "QPushButton:hover { background-color: %3; }"
                               "QPushButton:disabled { color: %4; border-color: %4; }")
                    .arg(_color.name(QColor::HexArgb), rgba(_color, 0.6), rgba(_color, 0.1),
                         rgba(_color, 0.38));
        break;
    case Look::text:
        sheet = QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                               " border-radius: 12px; padding: 8px 12px; font-weight: 600; }"
                               "QPushButton:hover { background-color: %2; }"
                               "QPushButton:disabled { color: %3; }")
                    .arg(_color.name(QColor::HexArgb), rgba(_color, 0.1), rgba(_color, 0.38));
        break;
    }
    // Each call replaces the whole sheet, so a style sheet set on the button from outside is lost
    // at the next restyle.
    setStyleSheet(sheet);
}
