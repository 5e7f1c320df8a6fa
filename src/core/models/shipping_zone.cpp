/*
 * Reads a shipping zone from either snake-case or camel-case keys and always writes it back in
 * snake case.
 */
#include "core/models/shipping_zone.h"

#include "core/json.h"
#include "core/models/record_read.h"

#include <QCborArray>

using namespace RecordRead;

ShippingZone ShippingZone::fromJson(const QCborValue& json) {
    ShippingZone zone;
    const QCborValue countries = Json::field(json, QStringLiteral("countries"));
    if (countries.isArray()) {
        for (const QCborValue& item : countries.toArray()) {
            // Codes are trimmed and upper-cased, and blanks are dropped: [" fr", "", null] gives
            // ["FR"].
            const QString code = textOf(item).value_or(QString()).trimmed().toUpper();
            if (!code.isEmpty()) {
                zone.countries.append(code);
            }
        }
    }
    zone.catchAll =
        _asBool(firstOf(json, {QStringLiteral("catch_all"), QStringLiteral("catchAll")}));
    // A missing or unparsable flat rate reads as 0, while freeOver stays none so that toJson can
    // leave free_over out.
    zone.flat = _asDouble(Json::field(json, QStringLiteral("flat"))).value_or(0);
    zone.freeOver =
        _asDouble(firstOf(json, {QStringLiteral("free_over"), QStringLiteral("freeOver")}));
    return zone;
}

QCborMap ShippingZone::toJson() const {
    QCborMap map;
    map.insert(QStringLiteral("countries"), QCborArray::fromStringList(countries));
    map.insert(QStringLiteral("catch_all"), catchAll);
    map.insert(QStringLiteral("flat"), flat);
    if (freeOver) {
        map.insert(QStringLiteral("free_over"), *freeOver);
    }
    return map;
}
