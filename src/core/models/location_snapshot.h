#pragma once

#include <QString>
#include <optional>

// The cached position, with the locale and country it was taken in.
struct LocationSnapshot {
    double latitude = 0;
    double longitude = 0;
    QString locale;
    std::optional<QString> country;

    bool operator==(const LocationSnapshot&) const = default;
};
