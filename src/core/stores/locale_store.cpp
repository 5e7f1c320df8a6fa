/*
 * Turns the feed settings' locale text into an AppLocale. init awaits the feed settings, and parse
 * normalises and checks the text. changed is emitted only when a locale was recognised.
 */
#include "core/stores/locale_store.h"

#include "core/stores/feed_settings_store.h"

#include <QStringList>

QString AppLocale::name() const {
    return countryCode ? languageCode + u'_' + *countryCode : languageCode;
}

std::optional<AppLocale> LocaleStore::parse(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Hyphens become underscores so "EN-us" and "en_US" split alike; " pt-br " trims, then splits
    // into "pt" and "br".
    const QStringList pieces = text->trimmed().replace(u'-', u'_').split(u'_');
    static const QStringList languages = {"en", "it", "de", "fr", "es", "pt", "zh", "ja", "fi"};
    AppLocale locale;
    locale.languageCode = pieces.at(0).toLower();
    if (!languages.contains(locale.languageCode)) {
        return std::nullopt;
    }
    // A second piece of another length, as in "en_USA", is dropped and the language alone is kept.
    if (pieces.size() > 1 && pieces.at(1).trimmed().size() == 2) {
        locale.countryCode = pieces.at(1).trimmed().toUpper();
    }
    return locale;
}

QCoro::Task<void> LocaleStore::init() {
    const FeedSettings feed = co_await FeedSettingsStore::read();
    _locale = parse(feed.locale);
    if (_locale) {
        emit changed();
    }
}
