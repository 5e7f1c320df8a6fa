#include "core/ui/theme_ext.h"

#include <QApplication>
#include <QToolTip>

AppTheme::AppTheme()
    : _current(QueltaTheme::light(QueltaTheme::editionPrimary, QueltaTheme::editionSecondary)) {}

AppTheme& AppTheme::instance() {
    static AppTheme theme;
    return theme;
}

void AppTheme::apply(const ThemeData& theme) {
    _current = theme;
    QApplication::setPalette(theme.palette());
    QToolTip::setPalette(theme.palette());
    QFont font = QApplication::font();
    font.setFamily(theme.textFamily);
    QApplication::setFont(font);
    emit changed();
}

const ThemeData& ThemeExt::theme(const QWidget*) {
    return AppTheme::instance().current();
}
QColor ThemeExt::primary(const QWidget* context) {
    return theme(context).colors.primary;
}
QColor ThemeExt::surface(const QWidget* context) {
    return theme(context).colors.surface;
}
