#pragma once

#include "core/models/location_snapshot.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The cached position and the API's locale codes ("it_IT", "pt_BR").
class LocationService {
public:
    // None unless latitude, longitude and the time taken are all stored; a stored value of
    // another type fails with the settings store's error.
    static QCoro::Task<std::optional<LocationSnapshot>> readCached();
    // The language with the country code, or with the language's own default country.
    static QString toApiLocale(const QString& language,
                               const std::optional<QString>& countryCode = std::nullopt);
    // A code with "_" longer than four characters stays; anything else goes through toApiLocale.
    static QString normalizeApiLocale(const std::optional<QString>& text);
};
