#include "core/localization/translation_table.h"

#include "core/localization/language_strings.h"

#include <utility>

namespace {

constexpr LanguageStrings::Source kSources[] = {
    {"en", LanguageStrings::en}, {"it", LanguageStrings::it}, {"de", LanguageStrings::de},
    {"fr", LanguageStrings::fr}, {"es", LanguageStrings::es}, {"pt", LanguageStrings::pt},
    {"zh", LanguageStrings::zh}, {"ja", LanguageStrings::ja}, {"fi", LanguageStrings::fi},
};

QHash<QString, TranslationTable::Texts> build() {
    QHash<QString, TranslationTable::Texts> table;
    for (const auto& language : kSources) {
        TranslationTable::Texts texts;
        for (const TranslationEntry& entry : language.entries()) {
            texts.insert(QString::fromLatin1(entry.key), QString::fromUtf8(entry.text));
        }
        table.insert(QString::fromLatin1(language.code), std::move(texts));
    }
    return table;
}

} // namespace

std::span<const LanguageStrings::Source> LanguageStrings::sources() {
    return kSources;
}

const QHash<QString, TranslationTable::Texts>& TranslationTable::all() {
    static const QHash<QString, Texts> table = build();
    return table;
}

const TranslationTable::Texts* TranslationTable::language(const QString& code) {
    const auto& table = all();
    const auto found = table.constFind(code);
    return found == table.constEnd() ? nullptr : &found.value();
}

const QStringList& TranslationTable::languages() {
    static const QStringList codes = {"en", "it", "de", "fr", "es", "pt", "zh", "ja", "fi"};
    return codes;
}
