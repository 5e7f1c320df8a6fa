/*
 * Warms the home feed cache by requesting the first page of each tab that applies to the user. The
 * settings and cached position are read first, and from them the locale, country and tab list
 * follow. All fetches are created before any is awaited, and the first failure in tab order leaves
 * warmFeedCache. The dispatcher wraps that in a scheduler task that logs failures.
 */
#include "core/background_refresh_service.h"

#include "core/api_service.h"
#include "core/app_error.h"
#include "core/console.h"
#include "core/location_service.h"
#include "core/registry.h"
#include "core/resolve_user_country.h"
#include "core/session_manager.h"
#include "core/stores/feed_settings_store.h"
#include "platform/background_task_scheduler.h"
#include "platform/platform_locales.h"

#include <QRegularExpression>
#include <vector>

namespace {
// The settings' locale, else the cached position's, else the platform's.
QString apiLocale(const FeedSettings& settings, const std::optional<LocationSnapshot>& position) {
    // A locale of only blanks counts as unset and falls through to the position's.
    if (settings.locale && !settings.locale->trimmed().isEmpty()) {
        return LocationService::normalizeApiLocale(settings.locale);
    }
    if (position) {
        return LocationService::normalizeApiLocale(position->locale);
    }
    // Built once; both "pt_BR" and "pt-BR" split into "pt" and "BR", which are passed to
    // toApiLocale as language and region.
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = Registry::instance().platformLocales().localeName().split(separators);
    // A name with no separator, such as "pt", passes no region.
    return LocationService::toApiLocale(
        parts.first(), parts.size() > 1 ? std::optional<QString>(parts[1]) : std::nullopt);
}
} // namespace

QCoro::Task<void> BackgroundRefreshService::warmFeedCache() {
    const FeedSettings settings = co_await FeedSettingsStore::read();
    const std::optional<LocationSnapshot> position = co_await LocationService::readCached();
    const QString locale = apiLocale(settings, position);
    const QString country =
        resolveUserCountry(settings, position ? position->country : std::nullopt);
    // "foryou" is always requested; "following" needs a signed-in user id and "nearby" a cached
    // position.
    QStringList tabs{QStringLiteral("foryou")};
    const SessionKeys session = co_await SessionManager::getRequestKeys();
    if (session.userId) {
        tabs.append(QStringLiteral("following"));
    }
    if (position) {
        tabs.append(QStringLiteral("nearby"));
    }
    // Each fetch is started here, so with QCoro's eagerly started tasks the tab requests run side
    // by side rather than one after another.
    std::vector<QCoro::Task<HomeFeedResponse>> pages;
    for (const QString& tab : tabs) {
        pages.push_back(ApiService::fetchHomeFeed(
            tab, locale, country, position ? std::optional(position->latitude) : std::nullopt,
            position ? std::optional(position->longitude) : std::nullopt, settings.cityId));
    }
    for (QCoro::Task<HomeFeedResponse>& page : pages) {
        co_await page;
    }
}

void backgroundRefreshDispatcher() {
    // The task reports true whether or not the refresh failed, and an error that is a
    // std::exception is only logged.
    Registry::instance().backgroundTaskScheduler().executeTask([]() -> QCoro::Task<bool> {
        try {
            co_await BackgroundRefreshService::warmFeedCache();
        } catch (const std::exception& error) {
            Console::line(QStringLiteral("Background refresh failed: ") + errorText(error));
        }
        co_return true;
    });
}
