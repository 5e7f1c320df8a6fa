#pragma once

#include "core/ui/quelta_theme.h"

#include <QObject>
#include <functional>

class QWidget;

// The theme in force for the whole program. The root applies it; widgets read it through
// ThemeExt and are told of a change through QEvent::PaletteChange (or `changed`).
class AppTheme : public QObject {
    Q_OBJECT
public:
    static AppTheme& instance();

    const ThemeData& current() const { return _current; }
    // Makes `theme` the one in force: the application's palette and interface font follow.
    void apply(const ThemeData& theme);

signals:
    void changed();

private:
    AppTheme();
    ThemeData _current;
};

// Shortcuts to the theme in force for a screen context.
namespace ThemeExt {
const ThemeData& theme(const QWidget* context);
QColor primary(const QWidget* context);
QColor surface(const QWidget* context);
// Runs `style` with the theme in force now and again at each change of theme, while `context`
// lives: for the colours that a widget keeps once given (style sheets, palettes, icons).
void follow(QWidget* context, const std::function<void(const ThemeData&)>& style);
} // namespace ThemeExt
