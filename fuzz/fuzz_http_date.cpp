// HTTP dates in their three forms: never a crash, and a date read is a valid one in UTC.
#include "drive/http_date.h"

#include <QDateTime>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto date = parseHttpDate(text, 2026);
    if (date && (!date->isValid() || date->timeSpec() != Qt::UTC)) {
        std::abort();
    }
    return 0;
}
