/*
 * Builds a Profile from the profile host's loosely typed JSON and writes it back with one key per
 * field. fromJson reads most fields through the RecordRead helpers, applies stricter rules to the
 * flags and the followed-page count, and makes the photo address absolute. holdsOwnKey takes its
 * key list from the map that toJson writes for a default Profile, so any key added to toJson is
 * also one it checks for.
 */
#include "core/models/profile.h"

#include "core/hosts.h"
#include "core/json.h"
#include "core/models/record_read.h"

using namespace RecordRead;

std::optional<QString> Profile::_absUrl(const QCborValue& value) {
    const std::optional<QString> text = textOf(value);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    if (text->startsWith(QLatin1String("http://")) || text->startsWith(QLatin1String("https://"))) {
        return text;
    }
    const QString slash = text->startsWith(u'/') ? QString() : QStringLiteral("/");
    return QStringLiteral("https://") + Hosts::profileHostName() + slash + *text;
}

Profile Profile::fromJson(const QCborValue& json) {
    auto field = [&](const char* key) {
        return Json::field(json, QLatin1String(key));
    };
    auto text = [&](const char* key) {
        return textOf(field(key));
    };
    // Only a JSON true counts here; the text "true" or the number 1 gives false, unlike
    // RecordRead::_asBool.
    auto isTrue = [&](const char* key) {
        const QCborValue v = field(key);
        return v.isBool() && v.toBool();
    };
    Profile p;
    p.username = text("username");
    p.name = text("name");
    p.surname = text("surname");
    p.address = text("address");
    p.telephone = text("telephone");
    p.zip = text("zip");
    p.locale = text("locale");
    p.currency = text("currency");
    p.email = text("email");
    p.city = text("city");
    p.photo = _absUrl(field("photo"));
    p.gender = text("gender");
    p.twitter = text("twitter");
    p.skype = text("skype");
    p.wallet = text("wallet");
    p.age = wholeFrom(field("age"));
    p.currency_code = text("currency_code");
    p.affiliation_link = text("affiliation_link");
    p.uid = wholeFrom(field("uid"));
    p.result = text("result");
    p.redirect = text("redirect");
    p.isQueltaVudActivated = isTrue("isQueltaVudActivated");
    p.isQueltaVudRewardsClaimed = isTrue("isQueltaVudRewardsClaimed");
    p.isFollowingRewardsClaimed = isTrue("isFollowingRewardsClaimed");
    p.isProfileRewardsClaimed = isTrue("isProfileRewardsClaimed");
    // Only a JSON whole number is taken; the text "5" or a missing key gives 0.
    const QCborValue followed = field("followedPages");
    p.followedPages = followed.isInteger() ? followed.toInteger() : 0;
    // A null or missing balance reads as 0.0, but text that does not parse as a real gives none,
    // which toJson writes back as null.
    const QCborValue balance = field("balance");
    p.balance =
        balance.isNull() || balance.isUndefined() ? std::optional<double>(0.0) : realFrom(balance);
    return p;
}

bool Profile::holdsOwnKey(const QCborMap& json) {
    // A default Profile writes every key, with null where it holds nothing, so its map serves as
    // the full key list.
    const QCborMap own = Profile().toJson();
    for (auto it = own.constBegin(); it != own.constEnd(); ++it) {
        const QString key = it.key().toString();
        if (key != u"result" && key != u"redirect" && json.contains(key)) {
            return true;
        }
    }
    return false;
}

QCborMap Profile::toJson() const {
    QCborMap map;
    auto put = [&](const char* key, const QCborValue& value) {
        map.insert(QLatin1String(key), value);
    };
    put("username", orNull(username));
    put("name", orNull(name));
    put("surname", orNull(surname));
    put("address", orNull(address));
    put("telephone", orNull(telephone));
    put("zip", orNull(zip));
    put("locale", orNull(locale));
    put("currency", orNull(currency));
    put("email", orNull(email));
    put("city", orNull(city));
    put("photo", orNull(photo));
    put("gender", orNull(gender));
    put("twitter", orNull(twitter));
    put("skype", orNull(skype));
    put("age", orNull(age));
    put("currency_code", orNull(currency_code));
    put("affiliation_link", orNull(affiliation_link));
    put("uid", orNull(uid));
    put("result", orNull(result));
    put("redirect", orNull(redirect));
    put("isQueltaVudActivated", isQueltaVudActivated);
    put("isQueltaVudRewardsClaimed", isQueltaVudRewardsClaimed);
    put("isFollowingRewardsClaimed", isFollowingRewardsClaimed);
    put("isProfileRewardsClaimed", isProfileRewardsClaimed);
    put("followedPages", followedPages);
    put("balance", orNull(balance));
    put("wallet", orNull(wallet));
    return map;
}
