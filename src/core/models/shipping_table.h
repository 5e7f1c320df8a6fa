#pragma once

#include "core/models/shipping_zone.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

// One shipping table of a site.
struct ShippingTable {
    QString id;
    QString name;
    QString currency = QStringLiteral("EUR");
    bool isDefault = false;
    QList<ShippingZone> zones;

    static ShippingTable fromJson(const QCborValue& json);
    QCborMap toJson() const;

    // The tables from a raw value that is a list, or the JSON text of one. Anything else,
    // including text that is not JSON, gives no tables.
    static QList<ShippingTable> listFromRaw(const QCborValue& raw);

    bool operator==(const ShippingTable&) const = default;
};
