/*
 * Holds one zone of a shipping table: its country codes, a catch-all flag, a flat rate and an
 * optional freeOver value.
 */
#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QStringList>
#include <optional>

// One zone of a site's shipping table.
struct ShippingZone {
    QStringList countries;
    bool catchAll = false;
    double flat = 0;
    std::optional<double> freeOver;

    static ShippingZone fromJson(const QCborValue& json);
    QCborMap toJson() const;

    bool operator==(const ShippingZone&) const = default;
};
