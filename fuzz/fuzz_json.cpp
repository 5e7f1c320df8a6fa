// The strict JSON reader: never crashes, and what it reads it writes back in a form that reads
// to the same text again.
#include "core/json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QCborValue value;
    try {
        value = Json::parse(bytes);
    } catch (const JsonError&) {
        return 0;
    }
    const QString written = Json::write(value);
    if (Json::write(Json::parse(written)) != written) {
        std::abort();
    }
    Json::plainText(value);
    return 0;
}
