/*
 * Builds colour schemes from a seed colour: tonal palettes of one hue and saturation give each
 * role the HSL colour whose CIE lightness matches a target tone. fromSeed caches each scheme per
 * seed and mode; the two QueltaTheme builders take one, overwrite some roles with fixed colours,
 * and pass it through common() into a ThemeData. ThemeData then maps its scheme onto a QPalette
 * and makes fonts from the program's font families.
 */
#include "core/ui/quelta_theme.h"

#include "core/ui/app_fonts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A tonal palette: one hue and chroma, tones from 0 (black) to 100 (white).
struct Tones {
    // Hue and saturation are HSL fractions in 0..1.
    float hue;
    float saturation;
    // The colour of this hue whose perceived lightness (CIE L*) is `t`.
    QColor tone(int t) const {
        float low = 0.0F;
        float high = 1.0F;
        // Bisects the HSL lightness, relying on L* rising with it for a fixed hue and saturation;
        // 24 halvings narrow the range to about 6e-8. Tone 100 converges on white, tone 0 on
        // black.
        for (int i = 0; i < 24; ++i) {
            const float mid = (low + high) / 2;
            (lightnessOf(QColor::fromHslF(hue, saturation, mid)) < static_cast<float>(t) ? low
                                                                                         : high) =
                mid;
        }
        return QColor::fromHslF(hue, saturation, (low + high) / 2);
    }

    static float lightnessOf(const QColor& c) {
        const auto linear = [](float v) {
            // sRGB decoding to linear light, then relative luminance with Rec. 709 weights, then
            // CIE L* with its linear part near black. Mid grey 0.5 gives linear 0.214 and L* about
            // 53.4.
            return v <= 0.04045F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
        };
        const float y =
            0.2126F * linear(c.redF()) + 0.7152F * linear(c.greenF()) + 0.0722F * linear(c.blueF());
        return y > 0.008856F ? 116.0F * std::cbrt(y) - 16.0F : 903.3F * y;
    }
};

Tones tonesOf(const QColor& seed, float minSaturation, float maxSaturation) {
    const QColor hsl = seed.toHsl();
    // Qt gives a hue of -1 for an achromatic colour, so a grey seed takes hue 0; the clamp still
    // gives it at least the minimum saturation.
    const float hue = hsl.hslHueF() < 0 ? 0.0F : hsl.hslHueF();
    return {hue, std::clamp(hsl.hslSaturationF(), minSaturation, maxSaturation)};
}

Tones shifted(Tones tones, float hueShift, float saturation) {
    float hue = tones.hue + hueShift;
    // A hue below 1 plus a shift below 1 stays below 2, so one wrap is enough.
    if (hue >= 1.0F) {
        hue -= 1.0F;
    }
    // Saturation is only ever capped: a primary at 0.8 gives secondary 0.24, tertiary 0.4, neutral
    // 0.06.
    return {hue, std::min(tones.saturation, saturation)};
}

QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// `top` at `alpha` painted over the opaque `below`: the same look, opaque.
QColor blended(const QColor& below, const QColor& top, int alpha) {
    const auto mix = [alpha](int b, int t) {
        // Rounded integer blend per channel, and the result is opaque. Black at alpha 31 over
        // white gives (255 × 224 + 127) / 255 = 224.
        return (t * alpha + b * (255 - alpha) + 127) / 255;
    };
    return QColor(mix(below.red(), top.red()), mix(below.green(), top.green()),
                  mix(below.blue(), top.blue()));
}

ColorScheme schemeFromSeed(const QColor& seed, bool dark) {
    // The primary keeps at least 0.36 saturation; the others derive from it, the tertiary a sixth
    // of a turn further round.
    const Tones primary = tonesOf(seed, 0.36F, 1.0F);
    const Tones secondary = shifted(primary, 0.0F, 0.24F);
    const Tones tertiary = shifted(primary, 60.0F / 360.0F, 0.4F);
    const Tones neutral = shifted(primary, 0.0F, 0.06F);
    const Tones neutralVariant = shifted(primary, 0.0F, 0.12F);

    ColorScheme s;
    s.dark = dark;
    s.seed = seed;
    s.surfaceTint = primary.tone(dark ? 80 : 40);
    s.shadow = Qt::black;
    s.scrim = Qt::black;
    // Light schemes put the main colours at tone 40 with tone-100 text on them and their
    // containers at 90; dark ones move to 80, 20 and 30.
    if (!dark) {
        s.primary = primary.tone(40);
        s.onPrimary = primary.tone(100);
        s.primaryContainer = primary.tone(90);
        s.onPrimaryContainer = primary.tone(10);
        s.inversePrimary = primary.tone(80);
        s.secondary = secondary.tone(40);
        s.onSecondary = secondary.tone(100);
        s.secondaryContainer = secondary.tone(90);
        s.onSecondaryContainer = secondary.tone(10);
        s.tertiary = tertiary.tone(40);
        s.onTertiary = tertiary.tone(100);
        // The error roles are fixed colours, the same for every seed.
        s.error = QColor(0xBA, 0x1A, 0x1A);
        s.onError = Qt::white;
        s.errorContainer = QColor(0xFF, 0xDA, 0xD6);
        s.onErrorContainer = QColor(0x41, 0x00, 0x02);
        s.surface = neutral.tone(98);
        s.onSurface = neutral.tone(10);
        s.surfaceVariant = neutralVariant.tone(90);
        s.onSurfaceVariant = neutralVariant.tone(30);
        s.background = neutral.tone(98);
        s.onBackground = neutral.tone(10);
        s.outline = neutralVariant.tone(50);
        s.outlineVariant = neutralVariant.tone(80);
        s.inverseSurface = neutral.tone(20);
        s.onInverseSurface = neutral.tone(95);
    } else {
        s.primary = primary.tone(80);
        s.onPrimary = primary.tone(20);
        s.primaryContainer = primary.tone(30);
        s.onPrimaryContainer = primary.tone(90);
        s.inversePrimary = primary.tone(40);
        s.secondary = secondary.tone(80);
        s.onSecondary = secondary.tone(20);
        s.secondaryContainer = secondary.tone(30);
        s.onSecondaryContainer = secondary.tone(90);
        s.tertiary = tertiary.tone(80);
        s.onTertiary = tertiary.tone(20);
        s.error = QColor(0xFF, 0xB4, 0xAB);
        s.onError = QColor(0x69, 0x00, 0x05);
        s.errorContainer = QColor(0x93, 0x00, 0x0A);
        s.onErrorContainer = QColor(0xFF, 0xDA, 0xD6);
        s.surface = neutral.tone(6);
        s.onSurface = neutral.tone(90);
        s.surfaceVariant = neutralVariant.tone(30);
        s.onSurfaceVariant = neutralVariant.tone(80);
        s.background = neutral.tone(6);
        s.onBackground = neutral.tone(90);
        s.outline = neutralVariant.tone(60);
        s.outlineVariant = neutralVariant.tone(30);
        s.inverseSurface = neutral.tone(90);
        s.onInverseSurface = neutral.tone(20);
    }
    return s;
}
} // namespace

ColorScheme ColorScheme::fromSeed(const QColor& seed, bool dark) {
    // Searching the tones takes about half a millisecond, and start-up builds the same theme
    // twice; each scheme is kept once made.
    struct Made {
        QColor seed;
        bool dark;
        ColorScheme scheme;
    };
    // One entry per distinct seed and mode asked for on this thread, searched linearly; callers
    // get a copy.
    thread_local std::vector<Made> made;
    const auto found = std::find_if(
        made.begin(), made.end(), [&](const Made& m) { return m.seed == seed && m.dark == dark; });
    if (found != made.end()) {
        return found->scheme;
    }
    // emplace_back returns the new element, so its scheme is returned without a second search.
    return made.emplace_back(Made{seed, dark, schemeFromSeed(seed, dark)}).scheme;
}

QPalette ThemeData::palette() const {
    const ColorScheme& c = colors;
    QPalette p;
    // Window and Button take the theme's scaffold and card colours rather than scheme roles.
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, c.onBackground);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceVariant);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::Button, cardColor);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.onError);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.dark ? c.primary : c.secondary);
    p.setColor(QPalette::LinkVisited, c.dark ? c.primary : c.secondary);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.onInverseSurface);
    p.setColor(QPalette::Light, c.dark ? c.outline : c.surface);
    p.setColor(QPalette::Midlight, c.outlineVariant);
    p.setColor(QPalette::Mid, c.outline);
    p.setColor(QPalette::Dark, c.outline.darker(130));
    p.setColor(QPalette::Shadow, c.shadow);
    const QColor disabledText = withAlpha(c.onSurface, 97); // 38 %
    // setColor without a group set every group above; only these three text roles and the two
    // below differ in the disabled group.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    // Opaque: the toolkit's style drops the alpha of the button colour, and a translucent one
    // painted a disabled standard button (the file dialog's Open) in the text's own colour.
    p.setColor(QPalette::Disabled, QPalette::Button, blended(cardColor, c.onSurface, 31)); // 12 %
    p.setColor(QPalette::Disabled, QPalette::Highlight, blended(c.surface, c.onSurface, 31));
    return p;
}

QFont ThemeData::textFont(qreal pointSize, int weight) const {
    QFont font(textFamily);
    // A size of zero or less keeps the family's default size.
    if (pointSize > 0) {
        font.setPointSizeF(pointSize);
    }
    // The weight goes straight onto QFont's 1 to 1000 scale, as in 400 normal and 700 bold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont ThemeData::codeFont(qreal pointSize, int weight) const {
    QFont font(AppFonts::codeFamily());
    // The monospace hint lets font matching fall back to a fixed-width face when the family is not
    // found.
    font.setStyleHint(QFont::Monospace);
    if (pointSize > 0) {
        font.setPointSizeF(pointSize);
    }
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

namespace {
ThemeData common(ColorScheme colors) {
    ThemeData theme;
    theme.colors = colors;
    // Both tints are cleared and app bars are flat; snack bars take the inverse surface pair.
    theme.colors.surfaceTint = Qt::transparent;
    theme.appBarSurfaceTint = Qt::transparent;
    theme.appBarElevation = 0;
    theme.snackBackground = colors.inverseSurface;
    theme.snackForeground = colors.onInverseSurface;
    theme.textFamily = AppFonts::textFamily();
    return theme;
}
} // namespace

ThemeData QueltaTheme::light(const QColor& primary, const QColor& secondary) {
    ColorScheme c = ColorScheme::fromSeed(primary, false);
    // The given colours replace the seed-derived primary and secondary; the containers, tertiary
    // and outlines stay as the seed made them.
    c.primary = primary;
    c.secondary = secondary;
    c.surface = Qt::white;
    c.onSurface = Qt::black;
    c.background = QColor(0xF8, 0xF9, 0xFA);
    c.onBackground = Qt::black;
    ThemeData theme = common(c);
    theme.scaffoldBackground = QColor(0xF8, 0xF9, 0xFA);
    theme.appBarBackground = QColor(0xF8, 0xF9, 0xFA);
    theme.appBarForeground = QColor(0, 0, 0, 0xDD);
    // The toolkit's default light card: the surface, lifted by a faint shadow.
    theme.cardColor = c.surface;
    return theme;
}

ThemeData QueltaTheme::dark() {
    const QColor amber(0xFD, 0xA4, 0x01);
    // The amber seed supplies every role the lines below leave alone, such as the containers and
    // outlines.
    ColorScheme c = ColorScheme::fromSeed(amber, true);
    c.primary = amber;
    c.secondary = QColor(0x33, 0x32, 0x49);
    c.onSecondary = QColor(0xE7, 0xE7, 0xEA);
    c.surface = QColor(0x12, 0x12, 0x12);
    c.onSurface = QColor(0xE7, 0xE7, 0xEA);
    c.background = QColor(0x12, 0x12, 0x12);
    c.onBackground = QColor(0xE7, 0xE7, 0xEA);
    ThemeData theme = common(c);
    theme.scaffoldBackground = QColor(0x12, 0x12, 0x12);
    theme.appBarBackground = QColor(0x12, 0x12, 0x12);
    theme.appBarForeground = QColor(0xE7, 0xE7, 0xEA);
    theme.cardColor = QColor(0x24, 0x24, 0x24);
    return theme;
}
