#include "core/ui/theme_ext.h"

#include "core/ui/app_style.h"

#include <QApplication>
#include <QToolTip>

AppTheme::AppTheme()
    : _current(QueltaTheme::light(QueltaTheme::editionPrimary, QueltaTheme::editionSecondary)) {}

AppTheme& AppTheme::instance() {
    static AppTheme theme;
    return theme;
}

void AppTheme::apply(const ThemeData& theme) {
    AppStyle::install();
    _current = theme;
    QApplication::setPalette(theme.palette());
    QToolTip::setPalette(theme.palette());
    QFont font = QApplication::font();
    font.setFamily(theme.textFamily);
    QApplication::setFont(font);
    // The toolkit posts both changes to the widgets that exist. Delivered now, a screen put into
    // one of them next is laid out once, in the theme's font, not first in the desktop's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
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

void ThemeExt::follow(QWidget* context, const std::function<void(const ThemeData&)>& style) {
    style(AppTheme::instance().current());
    QObject::connect(&AppTheme::instance(), &AppTheme::changed, context,
                     [style] { style(AppTheme::instance().current()); });
}
