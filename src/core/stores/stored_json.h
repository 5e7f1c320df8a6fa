#pragma once

#include <QCborMap>
#include <QString>
#include <optional>

namespace StoredJson {
// The JSON object stored as text under `key`; none when nothing is stored. Fails with a
// JsonError on text that is not JSON or not an object, and with the settings store's error
// on a value of another type.
std::optional<QCborMap> readObject(const QString& key);
// Stores the object's JSON text under `key`.
void writeObject(const QString& key, const QCborMap& object);
} // namespace StoredJson
