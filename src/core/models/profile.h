#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <optional>

// The signed-in user's profile from the profile host. Each field bears the name of its JSON key.
struct Profile {
    std::optional<QString> username, name, surname, address, telephone, zip, locale, currency,
        email, city;
    std::optional<QString> photo;
    std::optional<QString> gender, twitter, skype, wallet;
    std::optional<qint64> age;
    std::optional<QString> currency_code, affiliation_link;
    std::optional<qint64> uid;
    std::optional<QString> result, redirect;
    bool isQueltaVudActivated = false;
    bool isQueltaVudRewardsClaimed = false;
    bool isFollowingRewardsClaimed = false;
    bool isProfileRewardsClaimed = false;
    qint64 followedPages = 0;
    std::optional<double> balance = 0.0;

    static Profile fromJson(const QCborValue& json);
    QCborMap toJson() const;
    // Whether `json` holds any of the profile's keys besides `result` and `redirect`, which a
    // failure reply carries as well.
    static bool holdsOwnKey(const QCborMap& json);

    bool operator==(const Profile&) const = default;

private:
    // The photo's address, made absolute on the profile host when it is a path.
    static std::optional<QString> _absUrl(const QCborValue& value);
};
