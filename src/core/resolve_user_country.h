#pragma once

#include "core/stores/feed_settings_store.h"

#include <QString>
#include <optional>

// The user's two-letter country: the feed settings' country, the cached position's country,
// the settings' locale, then the platform's locales; "IT" when nothing gives one.
QString resolveUserCountry(const FeedSettings& settings,
                           const std::optional<QString>& locationCountry);
