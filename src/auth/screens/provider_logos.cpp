/*
 * Draws the provider marks. Google's and Apple's are filled QPainterPaths in fixed design boxes of
 * 48 and 100 units, scaled to the painted width. Facebook's is a bold "f" label. The Google
 * outlines are parsed once from path strings by ProviderLogos::_parseSvgPath and cached. The Apple
 * paths are rebuilt from fixed cubic curves on every paint. Each painter struct draws onto any
 * QPainter it is given, and each widget passes its fixed square size.
 */
#include "auth/screens/provider_logos.h"

#include "auth/screens/svg_path.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {

// One filled shape: its path data and its ARGB fill. The array order is the drawing order, so a
// later shape covers an earlier one where they overlap.
struct Outline {
    const char* data;
    QRgb color;
};

// A ring of four arcs with the crossbar on the right, drawn for this program in a 48-unit box.
constexpr Outline googleOutlines[] = {
    {"M24,20 H43.60 C44.94,26.58 42.89,33.39 38.14,38.14 l-5.66,-5.66 "
     "C33.75,31.22 34.72,29.69 35.31,28.00 H24 v-8 z",
     0xFF4285F4},
    {"M38.14,38.14 C34.18,42.11 28.73,44.23 23.13,43.98 C17.53,43.74 12.28,41.15 8.68,36.86 "
     "l6.13,-5.14 C16.97,34.29 20.12,35.84 23.48,35.99 C26.84,36.14 30.11,34.86 32.49,32.49 z",
     0xFF34A853},
    {"M8.68,36.86 C2.44,29.42 2.44,18.58 8.68,11.14 l6.13,5.14 C11.06,20.75 11.06,27.25 "
     "14.81,31.71 z",
     0xFFFBBC05},
    {"M8.68,11.14 C12.28,6.85 17.53,4.26 23.13,4.02 C28.73,3.77 34.18,5.89 38.14,9.86 "
     "l-5.66,5.66 C30.11,13.14 26.84,11.86 23.48,12.01 C20.12,12.16 16.97,13.71 14.81,16.29 z",
     0xFFEA4335},
};

// Parsed once, on first paint.
const std::array<QPainterPath, std::size(googleOutlines)>& googlePaths() {
    // A function-local static is built once, even with concurrent first calls; entry i holds the
    // parsed path of googleOutlines[i].
    static const auto paths = [] {
        std::array<QPainterPath, std::size(googleOutlines)> parsed;
        for (size_t i = 0; i < parsed.size(); ++i) {
            parsed[i] = ProviderLogos::_parseSvgPath(QString::fromLatin1(googleOutlines[i].data));
        }
        return parsed;
    }();
    return paths;
}

// Closed outline in the 100-unit box. The leaf is a separate path painted with the same brush.
QPainterPath appleBody() {
    QPainterPath body;
    body.moveTo(50, 31);
    body.cubicTo(55, 27, 63, 24, 70, 26);
    body.cubicTo(77, 28, 82, 33, 84, 40);
    body.cubicTo(77, 44, 73, 48, 73, 53);
    body.cubicTo(73, 60, 78, 66, 86, 67);
    body.cubicTo(83, 76, 78, 85, 72, 88);
    body.cubicTo(68, 91, 64, 91, 61, 90);
    body.cubicTo(56, 88, 44, 88, 39, 90);
    body.cubicTo(36, 91, 32, 91, 28, 88);
    body.cubicTo(21, 82, 15, 70, 15, 58);
    body.cubicTo(15, 40, 22, 29, 30, 27);
    body.cubicTo(38, 25, 45, 30, 50, 31);
    body.closeSubpath();
    return body;
}

QPainterPath appleLeaf() {
    QPainterPath leaf;
    leaf.moveTo(52, 24);
    leaf.cubicTo(51, 19, 53, 15, 56, 13);
    leaf.cubicTo(59, 10, 63, 7, 66, 6);
    leaf.cubicTo(67, 10, 65, 15, 62, 18);
    leaf.cubicTo(59, 21, 55, 23, 52, 24);
    leaf.closeSubpath();
    return leaf;
}

} // namespace

void GoogleLogoPainter::paint(QPainter& canvas, QSizeF size) const {
    // save/restore keeps the scale, pen, brush and render hint from leaking into the caller's
    // painter.
    canvas.save();
    // Only the width sets the scale, so a non-square size keeps the proportions and ignores the
    // height. Example: 24 px gives 0.5.
    const double scale = size.width() / 48.0;
    canvas.scale(scale, scale);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    for (size_t i = 0; i < std::size(googleOutlines); ++i) {
        canvas.setBrush(QColor::fromRgba(googleOutlines[i].color));
        canvas.drawPath(googlePaths()[i]);
    }
    canvas.restore();
}

void AppleLogoPainter::paint(QPainter& canvas, QSizeF size) const {
    canvas.save();
    // Example: a 36 px widget gives a scale of 0.36.
    const double scale = size.width() / 100.0;
    canvas.scale(scale, scale);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(color);
    canvas.drawPath(appleBody());
    canvas.drawPath(appleLeaf());
    canvas.restore();
}

GoogleLogo::GoogleLogo(int size, QWidget* parent) : QWidget(parent) {
    // A fixed square size, so the width-based scale in paint fills both dimensions.
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GoogleLogo::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    _painter.paint(canvas, size());
}

AppleLogo::AppleLogo(int size, QColor color, QWidget* parent) : QWidget(parent), _painter(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AppleLogo::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    _painter.paint(canvas, size());
}

FacebookLogo::FacebookLogo(int size, QColor color, QWidget* parent) : QLabel(parent) {
    setText(QStringLiteral("f"));
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(size);
    font.setWeight(QFont::Black);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    // The height is pinned to the font's pixel size; the width follows the text.
    setFixedHeight(size); // line height 1.0
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    // A style sheet on the button that holds the mark would drop the palette on its own.
    setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    // Only the glyph is drawn; the button behind shows through.
    setAttribute(Qt::WA_TranslucentBackground);
}
