/*
 * Picks the user's two-letter country by trying sources in a fixed order and returning the first
 * that is exactly two characters once trimmed, upper-cased. Locale strings are first cut to their
 * last separated part, and only the platform's preferred regions are first mapped from withdrawn
 * codes to current ones. "IT" is the answer when no source gives a code.
 */
#include "core/resolve_user_country.h"

#include "core/registry.h"
#include "platform/platform_locales.h"

namespace {
std::optional<QString> _asCountryCode(const std::optional<QString>& text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    // Length is the only check: " fr " becomes "FR", while "USA" or an empty value gives none, so
    // the caller moves on to its next source.
    if (trimmed.size() != 2) {
        return std::nullopt;
    }
    return trimmed.toUpper();
}

std::optional<QString> _countryFromLocaleString(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Underscore is tried first, and the text is cut at that separator, keeping the last part:
    // "en_US" gives "US", "pt-BR" gives "BR", and "en" gives none.
    for (const QChar separator : {u'_', u'-'}) {
        if (text->contains(separator)) {
            return text->split(separator).last();
        }
    }
    return std::nullopt;
}

// Region codes that were withdrawn, and the ones that replaced them.
QString currentRegionCode(const QString& region) {
    static const QList<std::pair<QString, QString>> retired = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
    for (const auto& [old, current] : retired) {
        if (region == old) {
            return current;
        }
    }
    return region;
}
} // namespace

QString resolveUserCountry(const FeedSettings& settings,
                           const std::optional<QString>& locationCountry) {
    for (const std::optional<QString>& code :
         {_asCountryCode(settings.country), _asCountryCode(locationCountry),
          _asCountryCode(_countryFromLocaleString(settings.locale))}) {
        if (code) {
            return *code;
        }
    }
    const PlatformLocales& platform = Registry::instance().platformLocales();
    for (const QString& region : platform.preferredRegions()) {
        if (const std::optional<QString> code = _asCountryCode(currentRegionCode(region))) {
            return *code;
        }
    }
    for (const std::optional<QString>& code :
         {_asCountryCode(platform.currentRegion()),
          _asCountryCode(_countryFromLocaleString(platform.localeName()))}) {
        if (code) {
            return *code;
        }
    }
    return QStringLiteral("IT");
}
