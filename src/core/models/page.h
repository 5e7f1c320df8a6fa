#pragma once

#include "core/models/shipping_table.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One of the owner's sites ("touchpoint"), read from the backend's JSON under several spellings
// of each key and written back under one.
struct Page {
    QString id;
    QString title = QStringLiteral("No Name");
    std::optional<QString> photo;
    std::optional<QString> cover;
    std::optional<QString> content;
    std::optional<QString> city;
    qint64 rating = 0;
    std::optional<QString> domain;
    std::optional<QStringList> staff;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> zip;
    std::optional<QString> country;
    std::optional<double> shippingCost;
    std::optional<QString> shippingTime;
    QList<ShippingTable> shippingTables;
    std::optional<QString> defaultShippingTableId;
    std::optional<QString> brandKey;
    std::optional<QString> pageType;
    std::optional<QString> pack;
    std::optional<bool> stripeConnected;
    std::optional<QString> callerRole;
    std::optional<QString> locale;

    // Fails with a RecordError when `staff` is present and not a list of texts.
    static Page fromJson(const QCborValue& json);
    QCborMap toJson() const;
    // Whether `json` holds any key that fromJson reads.
    static bool holdsOwnKey(const QCborMap& json);

    bool operator==(const Page&) const = default;

private:
    static QString _readId(const QCborValue& json);
    static std::optional<QString> _readString(const QCborValue& json, const QStringList& keys);
    static std::optional<bool> _readBool(const QCborValue& json);
};
