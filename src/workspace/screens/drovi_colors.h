#pragma once

#include <QColor>

// The colours that carry a meaning on the workspace screens.
namespace DroviColors {
inline const QColor error{0xDC, 0x26, 0x26};    // errors and destructive actions
inline const QColor success{0x16, 0xA3, 0x4A};  // success, a mounted site
inline const QColor accent{0x3E, 0xAB, 0xDF};   // main actions
inline const QColor noDomain{0xD9, 0x77, 0x06}; // a site without a domain
inline const QColor gradientTop{0x1A, 0x1A, 0x2E};
inline const QColor gradientBottom{0x2D, 0x2B, 0x55};
inline const QColor ink{0x1A, 0x1A, 0x2E};      // text on the white cards
inline const QColor mutedInk{0x5F, 0x63, 0x73}; // secondary text on the white cards
} // namespace DroviColors
