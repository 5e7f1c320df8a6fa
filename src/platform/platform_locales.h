#pragma once

#include <QString>
#include <QStringList>

// The platform's locale facts that the country and locale rules fall back on. This base form
// reads the system locale.
class PlatformLocales {
public:
    virtual ~PlatformLocales() = default;
    // The region of each preferred locale, in order; empty where a locale names none.
    virtual QStringList preferredRegions() const;
    // The region of the current locale, or empty.
    virtual QString currentRegion() const;
    // The platform's locale name, such as "en_US".
    virtual QString localeName() const;
};
