/*
 * Reads the feed settings from the settings store. When a non-empty city id is stored with a
 * missing or blank country, it removes the city id and name from the store and returns no city.
 */
#include "core/stores/feed_settings_store.h"

#include "core/registry.h"
#include "core/settings_store.h"

QCoro::Task<FeedSettings> FeedSettingsStore::read() {
    SettingsStore& settings = Registry::instance().settings();
    FeedSettings feed;
    feed.country = settings.getString(QStringLiteral("feed_country"));
    feed.cityId = settings.getString(QStringLiteral("feed_city_id"));
    settings.getString(QStringLiteral("feed_city_name"));
    if (feed.cityId && !feed.cityId->isEmpty() &&
        (!feed.country || feed.country->trimmed().isEmpty())) {
        settings.remove(QStringLiteral("feed_city_id"));
        settings.remove(QStringLiteral("feed_city_name"));
        feed.cityId.reset();
    }
    feed.locale = settings.getString(QStringLiteral("feed_locale"));
    co_return feed;
}
