#pragma once

#include "core/stores/store_instance.h"
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// An interface language with an optional country, such as "pt" with "BR".
struct AppLocale {
    QString languageCode;
    std::optional<QString> countryCode;

    // "pt_BR", or the language alone.
    QString name() const;
    bool operator==(const AppLocale&) const = default;
};

// The interface locale, read from the feed settings' "feed_locale".
class LocaleStore : public QObject, public StoreInstance<LocaleStore> {
    Q_OBJECT

public:
    std::optional<AppLocale> locale() const { return _locale; }

    QCoro::Task<void> init();

    // A stored locale text ("EN-us", "pt_BR", "fi") as one of the nine languages with an
    // optional two-letter country; none for anything else.
    static std::optional<AppLocale> parse(const std::optional<QString>& text);

signals:
    void changed();

private:
    std::optional<AppLocale> _locale;
};
