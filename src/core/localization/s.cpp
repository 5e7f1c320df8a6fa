/*
 * Looks up texts by key in the compiled table: first in the locale's two-letter language, then in
 * English, then it gives the empty text. _language is worked out once in the constructor, and the
 * static accessors return the S installed in TranslationScope.
 */
#include "core/localization/s.h"

#include "core/localization/translation_scope.h"
#include "core/localization/translation_table.h"

S::S(const QLocale& locale)
    : _locale(locale), _language(QLocale::languageToCode(locale.language())) {}

QString S::get(const QString& key) const {
    if (const auto* texts = TranslationTable::language(_language)) {
        const auto found = texts->constFind(key);
        if (found != texts->constEnd()) {
            return found.value();
        }
    }
    if (const auto* english = TranslationTable::language(QStringLiteral("en"))) {
        return english->value(key);
    }
    return {};
}

S S::of(const QObject* context) {
    Q_UNUSED(context);
    return current();
}

S S::current() {
    return TranslationScope::instance().current().value_or(S());
}
