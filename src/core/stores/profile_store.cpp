/*
 * Holds the user's profile in memory and mirrors it as JSON text in the settings store. init loads
 * it once, and setProfile and clear update memory and storage together. Each step that completes
 * emits changed.
 */
#include "core/stores/profile_store.h"

#include "core/console.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "core/stores/stored_json.h"

namespace {
const QString profileKey = QStringLiteral("user_profile_data");
}

// A stored value of another type than text is a failure to load, not a decoding error.
QCoro::Task<void> ProfileStore::init() {
    std::optional<QCborMap> json;
    try {
        // Only JsonError is caught; any other exception from the settings store leaves init.
        json = StoredJson::readObject(profileKey);
    } catch (const JsonError& error) {
        Console::line(QStringLiteral("Error decoding profile: ") + error.message());
        co_return;
    }
    if (!json) {
        co_return;
    }
    // This decoding is outside the try, so whatever Profile::fromJson throws is not caught here.
    _profile = Profile::fromJson(*json);
    emit changed();
}

QCoro::Task<void> ProfileStore::setProfile(Profile profile) {
    // Memory is set before storage, so profile() already gives the new value even if the write
    // below throws.
    _profile = profile;
    StoredJson::writeObject(profileKey, profile.toJson());
    emit changed();
    co_return;
}

QCoro::Task<void> ProfileStore::clear() {
    _profile.reset();
    Registry::instance().settings().remove(profileKey);
    emit changed();
    co_return;
}
