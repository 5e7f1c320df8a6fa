/*
 * Reads, writes and removes secrets in the secure store, and keeps the settings store free of
 * plain copies under the same keys: read, write and remove each end by removing a settings entry
 * for the key, read doing so only when one exists.
 */
#include "core/secrets.h"

#include "core/registry.h"
#include "core/settings_store.h"
#include "platform/secure_store.h"

namespace {
// A plain copy of another type than text is no secret of ours; it is dropped all the same.
std::optional<QString> plainCopy(const QString& key) {
    // A stored value of another type reads as none here, yet read still removes it from the
    // settings store.
    try {
        return Registry::instance().settings().getString(key);
    } catch (const SettingsTypeError&) {
        return std::nullopt;
    }
}
} // namespace

QCoro::Task<std::optional<QString>> Secrets::read(QString key) {
    auto& settings = Registry::instance().settings();
    std::optional<QString> value = co_await Registry::instance().secureStore().read(key);
    if (settings.contains(key)) {
        const std::optional<QString> plain = plainCopy(key);
        // A value already in the secure store wins. The plain copy is moved over only when the
        // secure store has none, and it is dropped either way.
        if (!value && plain) {
            co_await Registry::instance().secureStore().write(key, *plain);
            value = plain;
        }
        settings.remove(key);
    }
    co_return value;
}

QCoro::Task<void> Secrets::write(QString key, QString value) {
    co_await Registry::instance().secureStore().write(key, value);
    Registry::instance().settings().remove(key);
}

QCoro::Task<void> Secrets::remove(QString key) {
    co_await Registry::instance().secureStore().remove(key);
    Registry::instance().settings().remove(key);
}
