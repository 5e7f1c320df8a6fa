/*
 * Reads and writes a site's shipping tables and leaves their zones to ShippingZone; listFromRaw
 * accepts the list itself or its JSON text and keeps only entries that are objects.
 */
#include "core/models/shipping_table.h"

#include "core/json.h"
#include "core/models/record_read.h"

#include <QCborArray>

using namespace RecordRead;

ShippingTable ShippingTable::fromJson(const QCborValue& json) {
    ShippingTable table;
    table.id = textOf(Json::field(json, QStringLiteral("id"))).value_or(QString());
    table.name = textOf(Json::field(json, QStringLiteral("name"))).value_or(QString());
    // A missing or null currency gives EUR, and any text is upper-cased, so "usd" becomes "USD".
    table.currency = textOf(Json::field(json, QStringLiteral("currency")))
                         .value_or(QStringLiteral("EUR"))
                         .toUpper();
    // The snake-case key wins when both keys are present and not null; toJson writes only
    // is_default.
    table.isDefault =
        _asBool(firstOf(json, {QStringLiteral("is_default"), QStringLiteral("isDefault")}));
    const QCborValue zones = Json::field(json, QStringLiteral("zones"));
    if (zones.isArray()) {
        for (const QCborValue& item : zones.toArray()) {
            if (item.isMap()) {
                table.zones.append(ShippingZone::fromJson(item));
            }
        }
    }
    return table;
}

QCborMap ShippingTable::toJson() const {
    QCborArray zoneList;
    for (const ShippingZone& zone : zones) {
        zoneList.append(zone.toJson());
    }
    QCborMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("currency"), currency);
    map.insert(QStringLiteral("is_default"), isDefault);
    map.insert(QStringLiteral("zones"), zoneList);
    return map;
}

QList<ShippingTable> ShippingTable::listFromRaw(const QCborValue& raw) {
    QCborValue value = raw;
    if (raw.isString()) {
        const QString text = raw.toString().trimmed();
        // These texts mean no tables without being parsed; any other text must parse as JSON.
        if (text.isEmpty() || text == u"false" || text == u"null" || text == u"[]") {
            return {};
        }
        try {
            value = Json::parse(text);
        } catch (const JsonError&) {
            return {};
        }
    }
    QList<ShippingTable> tables;
    // An object, a number or any other non-list, whether given directly or parsed, yields no
    // tables; items inside a list that are not objects are skipped below.
    if (!value.isArray()) {
        return tables;
    }
    for (const QCborValue& item : value.toArray()) {
        if (item.isMap()) {
            tables.append(fromJson(item));
        }
    }
    return tables;
}
