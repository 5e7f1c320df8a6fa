#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// The colours of one theme, by role. Opaque unless a role says otherwise.
struct ColorScheme {
    bool dark = false;
    QColor seed;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceTint;
    QColor background, onBackground;
    QColor outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface;

    // The scheme the toolkit generates from a seed colour (tonal palettes of its hue).
    static ColorScheme fromSeed(const QColor& seed, bool dark);
};

// A whole theme: the colour scheme plus the roles of the screens' common parts and the fonts.
struct ThemeData {
    ColorScheme colors;
    QColor scaffoldBackground;
    QColor appBarBackground, appBarForeground;
    int appBarElevation = 0;
    QColor appBarSurfaceTint; // transparent: no tint
    QColor cardColor;
    QColor snackBackground, snackForeground;
    QString textFamily;

    bool isDark() const { return colors.dark; }
    // The widget palette of this theme.
    QPalette palette() const;
    // The interface font (Outfit) and the code font (Fira Code) at the given point size.
    QFont textFont(qreal pointSize = -1, int weight = QFont::Normal) const;
    QFont codeFont(qreal pointSize = -1, int weight = QFont::Normal) const;
};

// The two themes of the program.
namespace QueltaTheme {
inline const QColor editionPrimary{0x1A, 0x1A, 0x2E};
inline const QColor editionSecondary{0x3E, 0xAB, 0xDF};

ThemeData light(const QColor& primary, const QColor& secondary);
ThemeData dark();
} // namespace QueltaTheme
