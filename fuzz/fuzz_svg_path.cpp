// SVG path data: never a crash or a hang, whatever the text.
#include "auth/screens/svg_path.h"

#include <QPainterPath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ProviderLogos::_parseSvgPath(text).boundingRect();
    return 0;
}
