#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

struct FeedSettings {
    std::optional<QString> country;
    std::optional<QString> locale;
    std::optional<QString> cityId;
};

// The feed settings: country, interface locale and city.
class FeedSettingsStore {
public:
    // A city without a country is dropped from the store (id and name) and read as none.
    static QCoro::Task<FeedSettings> read();
};
