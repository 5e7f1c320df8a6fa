/*
 * Reads and writes JSON objects as text settings through the registry's settings store; the
 * profile and page stores both go through it.
 */
#include "core/stores/stored_json.h"

#include "core/json.h"
#include "core/registry.h"
#include "core/settings_store.h"

std::optional<QCborMap> StoredJson::readObject(const QString& key) {
    const std::optional<QString> text = Registry::instance().settings().getString(key);
    if (!text) {
        return std::nullopt;
    }
    const QCborValue json = Json::parse(*text);
    // Valid JSON that is an array or a scalar, such as "[1]", is refused here rather than returned
    // as an empty map.
    if (!json.isMap()) {
        throw JsonError(QStringLiteral("Stored JSON is not an object"));
    }
    return json.toMap();
}

void StoredJson::writeObject(const QString& key, const QCborMap& object) {
    Registry::instance().settings().setString(key, Json::write(object));
}
