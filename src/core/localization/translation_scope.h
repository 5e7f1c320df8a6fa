#pragma once

#include "core/localization/s.h"

#include <QObject>
#include <optional>

// The program's one translation scope. The root installs the S of the language in force on
// each rebuild; screens read it through S::of and may follow `changed` to retranslate.
class TranslationScope : public QObject {
    Q_OBJECT

public:
    static TranslationScope& instance();

    std::optional<S> current() const { return _current; }

    void install(const S& texts);
    // Leaves the scope empty again, so S::of gives English.
    void clear();

signals:
    void changed();

private:
    TranslationScope() = default;

    std::optional<S> _current;
};
