#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The one translation table: two-letter language code -> key -> raw text. Read-only, each
// language built in memory on its first use. English holds every key; the other languages fall
// back to it.
namespace TranslationTable {
using Texts = QHash<QString, QString>;

const QHash<QString, Texts>& all();

// The texts of one language, or null when the table has no such language.
const Texts* language(const QString& code);

// The supported language codes in their fixed order: en, it, de, fr, es, pt, zh, ja, fi.
const QStringList& languages();
} // namespace TranslationTable
