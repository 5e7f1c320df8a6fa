#pragma once

#include <QString>

// The site assistant chat's own texts, in English, Italian, German, French, Spanish and
// Portuguese. Any other language reads the English ones.
namespace DroviChatTexts {
// The text of `key` in `lang` (a language code such as "it"), else its English text, else
// the key itself.
QString get(const QString& lang, const QString& key);
} // namespace DroviChatTexts
