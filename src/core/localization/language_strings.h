#pragma once

#include <span>

// The compiled-in texts, one source file per language. Each entry is a key and its raw text
// (UTF-8), placeholders included; the calling screen replaces them.
struct TranslationEntry {
    const char* key;
    const char* text;
};

// Where the owner creates sites on the platform; every language names it the same way.
#define QUELTA_SITE_CREATION_ADDRESS "quelta.example"

namespace LanguageStrings {
std::span<const TranslationEntry> en();
std::span<const TranslationEntry> it();
std::span<const TranslationEntry> de();
std::span<const TranslationEntry> fr();
std::span<const TranslationEntry> es();
std::span<const TranslationEntry> pt();
std::span<const TranslationEntry> zh();
std::span<const TranslationEntry> ja();
std::span<const TranslationEntry> fi();

// The languages the table is built from, each with its entries.
struct Source {
    const char* code;
    std::span<const TranslationEntry> (*entries)();
};
std::span<const Source> sources();
} // namespace LanguageStrings
