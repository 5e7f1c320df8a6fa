#pragma once

#include <QPainterPath>
#include <QString>

namespace ProviderLogos {
// Path data in SVG notation (M L H V C S A Z and their relative forms) to a canvas path in the
// data's own coordinates. Ends on any input; what lies outside the notation is skipped.
QPainterPath _parseSvgPath(const QString& data);
} // namespace ProviderLogos
