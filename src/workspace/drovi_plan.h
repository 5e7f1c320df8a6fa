#pragma once

#include <QCborValue>
#include <QString>

// The account's storage plan.
struct DroviPlan {
    QString plan = QStringLiteral("free");
    qint64 storageBytes = 104857600;

    // Missing or null keys, and a `storage_bytes` that does not parse as a whole number (a real
    // such as 1073741824.0 included), keep the defaults.
    static DroviPlan fromJson(const QCborValue& json);

    bool operator==(const DroviPlan&) const = default;
};
