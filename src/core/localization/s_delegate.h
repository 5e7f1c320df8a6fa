#pragma once

#include "core/localization/s.h"

#include <QLocale>
#include <QStringList>
#include <optional>

// The translation source the root registers: it says which languages the table serves and
// makes the S of one of them.
class SDelegate {
public:
    // True when the locale's language is one of en, it, de, fr, es, pt, zh, ja, fi.
    bool isSupported(const QLocale& locale) const;

    // The S of the locale, at once: the table is already in memory.
    S load(const QLocale& locale) const { return S(locale); }

    // A new language comes through load, so a new delegate never asks for a reload.
    bool shouldReload(const SDelegate& old) const;

    // The language in force: the stored locale, or when none is stored the first of the
    // system's preferred languages (as QLocale::uiLanguages gives them) that is supported,
    // matched by language only; English when nothing matches. Gives the locale of that
    // language (Qt fills in its usual country, which the texts ignore).
    static QLocale resolve(const std::optional<QLocale>& stored, const QStringList& preferred);
};
