/*
 * Picks which supported language to use. isSupported checks the locale's language code against
 * TranslationTable::languages. resolve applies it to the stored locale first, then to each
 * preferred name in order, and drops the country from whichever one matches.
 */
#include "core/localization/s_delegate.h"

#include "core/localization/translation_table.h"

bool SDelegate::isSupported(const QLocale& locale) const {
    return TranslationTable::languages().contains(QLocale::languageToCode(locale.language()));
}

bool SDelegate::shouldReload(const SDelegate& old) const {
    Q_UNUSED(old);
    return false;
}

QLocale SDelegate::resolve(const std::optional<QLocale>& stored, const QStringList& preferred) {
    const SDelegate delegate;
    const auto languageOnly = [](const QLocale& locale) {
        return QLocale(locale.language());
    };
    if (stored) {
        // A stored but unsupported locale gives English without looking at the preferred list.
        return delegate.isSupported(*stored) ? languageOnly(*stored) : QLocale(QLocale::English);
    }
    for (const QString& name : preferred) {
        const QLocale locale(name);
        if (delegate.isSupported(locale)) {
            return languageOnly(locale);
        }
    }
    return QLocale(QLocale::English);
}
