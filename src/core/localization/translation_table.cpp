/*
 * Builds each language's key-to-text table from the compiled entries listed in kSources. language
 * builds a table the first time it is asked for, once per language under std::call_once, and hands
 * out pointers into static storage. all fills its map by calling language for every source.
 */
#include "core/localization/translation_table.h"

#include "core/localization/language_strings.h"

#include <array>
#include <mutex>

namespace {

constexpr LanguageStrings::Source kSources[] = {
    {"en", LanguageStrings::en}, {"it", LanguageStrings::it}, {"de", LanguageStrings::de},
    {"fr", LanguageStrings::fr}, {"es", LanguageStrings::es}, {"pt", LanguageStrings::pt},
    {"zh", LanguageStrings::zh}, {"ja", LanguageStrings::ja}, {"fi", LanguageStrings::fi},
};

TranslationTable::Texts build(const LanguageStrings::Source& language) {
    TranslationTable::Texts texts;
    for (const TranslationEntry& entry : language.entries()) {
        // Keys are read as Latin-1 and texts as UTF-8; for a duplicate key QHash::insert keeps the
        // last text.
        texts.insert(QString::fromLatin1(entry.key), QString::fromUtf8(entry.text));
    }
    return texts;
}

} // namespace

std::span<const LanguageStrings::Source> LanguageStrings::sources() {
    return kSources;
}

const QHash<QString, TranslationTable::Texts>& TranslationTable::all() {
    static const QHash<QString, Texts> table = [] {
        QHash<QString, Texts> built;
        for (const auto& language : kSources) {
            const QString code = QString::fromLatin1(language.code);
            built.insert(code, *TranslationTable::language(code));
        }
        return built;
    }();
    return table;
}

// Each language's texts are built when first asked for: a start needs one or two of them.
const TranslationTable::Texts* TranslationTable::language(const QString& code) {
    constexpr size_t count = std::size(kSources);
    static std::array<Texts, count> tables;
    static std::array<std::once_flag, count> built;
    for (size_t i = 0; i < count; ++i) {
        if (code == QLatin1String(kSources[i].code)) {
            // call_once makes concurrent first lookups build the table only once; the returned
            // pointer stays valid for the whole run because tables is static.
            std::call_once(built[i], [i] { tables[i] = build(kSources[i]); });
            return &tables[i];
        }
    }
    return nullptr;
}

const QStringList& TranslationTable::languages() {
    // This list is separate from kSources, and SDelegate::isSupported consults it, so the two must
    // name the same codes for lookups to succeed.
    static const QStringList codes = {"en", "it", "de", "fr", "es", "pt", "zh", "ja", "fi"};
    return codes;
}
