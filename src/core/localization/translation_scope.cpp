/*
 * Holds the single process-wide S and emits changed each time one is installed or cleared.
 */
#include "core/localization/translation_scope.h"

TranslationScope& TranslationScope::instance() {
    static TranslationScope scope;
    return scope;
}

void TranslationScope::install(const S& texts) {
    _current = texts;
    emit changed();
}

void TranslationScope::clear() {
    _current.reset();
    emit changed();
}
