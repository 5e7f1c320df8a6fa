/*
 * Reads the cached position from the settings store and turns a language and a country into the
 * API's locale codes. readCached needs all three numeric settings and passes the stored locale
 * through normalizeApiLocale. normalizeApiLocale keeps full codes and sends short ones to
 * toApiLocale. toApiLocale lowercases the language and uppercases the country.
 */
#include "core/location_service.h"

#include "core/registry.h"
#include "core/settings_store.h"

QCoro::Task<std::optional<LocationSnapshot>> LocationService::readCached() {
    const SettingsStore& settings = Registry::instance().settings();
    const std::optional<double> latitude = settings.getDouble(QStringLiteral("location_latitude"));
    const std::optional<double> longitude =
        settings.getDouble(QStringLiteral("location_longitude"));
    const std::optional<qint64> fetchedAt =
        settings.getInt(QStringLiteral("location_fetched_at_ms"));
    // Without any one of the three values, the cache counts as absent; the locale and the country
    // are optional.
    if (!latitude || !longitude || !fetchedAt) {
        co_return std::nullopt;
    }
    co_return LocationSnapshot{
        *latitude, *longitude,
        normalizeApiLocale(settings.getString(QStringLiteral("location_locale"))),
        settings.getString(QStringLiteral("location_country"))};
}

QString LocationService::toApiLocale(const QString& language,
                                     const std::optional<QString>& countryCode) {
    const QString lang = language.trimmed().toLower();
    const QString country = countryCode.value_or(QString()).trimmed().toUpper();
    if (lang.isEmpty()) {
        return QStringLiteral("en_US");
    }
    if (!country.isEmpty()) {
        // A non-empty country is joined as given: language " PT " with country "br" gives "pt_BR".
        return lang + u'_' + country;
    }
    static const QList<std::pair<QString, QString>> defaults = {
        {"it", "it_IT"}, {"de", "de_DE"}, {"fr", "fr_FR"}, {"es", "es_ES"},
        {"pt", "pt_PT"}, {"zh", "zh_CN"}, {"ja", "ja_JP"}, {"fi", "fi_FI"}};
    for (const auto& [code, locale] : defaults) {
        if (lang == code) {
            return locale;
        }
    }
    return QStringLiteral("en_US");
}

QString LocationService::normalizeApiLocale(const std::optional<QString>& text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("en_US");
    }
    // "pt_BR" has an '_' and five characters, so it stays; "pt" becomes "pt_PT", and "en" becomes
    // "en_US" because it falls past the defaults list.
    if (trimmed.contains(u'_') && trimmed.size() > 4) {
        return trimmed;
    }
    return toApiLocale(trimmed);
}
