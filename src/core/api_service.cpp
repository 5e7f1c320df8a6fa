/*
 * Implements the account calls. URLs are built with form-encoded queries, and the profile-host
 * calls append the session's _uid and _lkey. Each call awaits BaseApiService, parses JSON, lets
 * raiseIfKo stop a failure reply, and checks that the session has not changed before writing to a
 * store. Each public method catches std::exception, logs at most a line and returns none, false or
 * an empty response. The home feed also caches the raw items array in the settings under a key
 * built from the request's values.
 */
#include "core/api_service.h"

#include "core/base_api_service.h"
#include "core/console.h"
#include "core/hosts.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/session_manager.h"
#include "core/settings_store.h"
#include "core/stores/page_store.h"
#include "core/stores/profile_store.h"

namespace {
using TextPairs = QList<std::pair<QString, QString>>;

// `url` with the query `items`, in order, each name and value percent-encoded.
QUrl withQuery(QUrl url, const TextPairs& items) {
    // Each name and value goes through BaseApiService::formEncode, and the pairs are joined with
    // "&" in their given order.
    QByteArrayList encoded;
    for (const auto& [name, value] : items) {
        encoded.append(BaseApiService::formEncode(name) + '=' + BaseApiService::formEncode(value));
    }
    url.setQuery(QString::fromLatin1(encoded.join('&')), QUrl::StrictMode);
    return url;
}

// The path on the profile host with `items` first, then the session's `_uid` and `_lkey`.
QUrl profileAddress(const QString& path, TextPairs items, const SessionKeys& session) {
    // Session keys come after the caller's items and only when present. For example, pageId=7 with
    // user 42 gives pageId=7&_uid=42&_lkey=….
    if (session.userId) {
        items.append({QStringLiteral("_uid"), QString::number(*session.userId)});
    }
    if (session.loginKey) {
        items.append({QStringLiteral("_lkey"), *session.loginKey});
    }
    return withQuery(Hosts::profileUrl(path), items);
}

// A value's text, or none for a missing or null one.
std::optional<QString> textOrNone(const QCborValue& value) {
    // Anything other than undefined or null is turned into text by Json::plainText.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return Json::plainText(value);
}

// The 'f' format with FloatingPointShortest gives the shortest text that reads back as the same
// value, with no exponent: 45.4642 gives "45.4642".
QString decimal(double value) {
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

HomeFeedResponse readHomeFeed(const QCborMap& reply) {
    HomeFeedResponse response;
    // Entries that are not objects are skipped; an object without an id gets an empty id.
    for (const QCborValue& item : reply.value(QLatin1String("items")).toArray()) {
        if (item.isMap()) {
            response.items.append(
                {textOrNone(item.toMap().value(QLatin1String("id"))).value_or(QString())});
        }
    }
    // tab_effective is used first, then tab, then "foryou".
    response.tab =
        textOrNone(reply.value(QLatin1String("tab_effective")))
            .value_or(
                textOrNone(reply.value(QLatin1String("tab"))).value_or(QStringLiteral("foryou")));
    return response;
}

// A reply that comes after its session ended (sign-out, or another user signed in) must not
// bring that session's data back into the stores.
QCoro::Task<void> checkSessionUnchanged(SessionKeys askedFor) {
    // Compares the keys taken before the request with the current ones. A mismatch throws into the
    // caller's catch, so the caller returns none and writes nothing.
    const SessionKeys now = co_await SessionManager::getRequestKeys();
    if (now != askedFor) {
        throw AppError(QStringLiteral("The session ended before the reply arrived"));
    }
}

// The site object of a detail reply: `page`, `info` or `details` when one is an object, in
// that order; otherwise the whole reply.
QCborMap siteObject(const QCborMap& reply) {
    // Checked in the fixed order page, info, details; the first object found wins.
    for (const char* key : {"page", "info", "details"}) {
        const QCborValue value = reply.value(QLatin1String(key));
        if (value.isMap()) {
            return value.toMap();
        }
    }
    return reply;
}
} // namespace

QCoro::Task<std::optional<Profile>> ApiService::fetchProfileInfo() {
    try {
        const SessionKeys session = co_await SessionManager::getRequestKeys();
        const ApiResponse response = co_await BaseApiService::getRequest(
            profileAddress(QStringLiteral("/api/profile/info/json/"), TextPairs(), session));
        // A status other than 200 gives none without a console line.
        if (response.statusCode != 200) {
            co_return std::nullopt;
        }
        const QCborValue json = Json::parse(response.text());
        if (!json.isMap()) {
            throw AppError(QStringLiteral("The profile reply is not a JSON object"));
        }
        // Runs before any store write, so a failure reply stops here.
        BaseApiService::raiseIfKo(json);
        if (!Profile::holdsOwnKey(json.toMap())) {
            throw AppError(QStringLiteral("The reply holds no profile"));
        }
        // The session is checked only after parsing, just before the store write it protects.
        co_await checkSessionUnchanged(session);
        const Profile profile = Profile::fromJson(json);
        co_await ProfileStore::instance().setProfile(profile);
        co_return profile;
    } catch (const std::exception& error) {
        Console::line(QStringLiteral("Error fetching profile info: ") + errorText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Page>> ApiService::fetchPageDetail(QString pageId) {
    try {
        TextPairs items;
        items.append({QStringLiteral("pageId"), pageId});
        const SessionKeys session = co_await SessionManager::getRequestKeys();
        const ApiResponse response = co_await BaseApiService::getRequest(
            profileAddress(QStringLiteral("/api/admin_page/info/json"), std::move(items), session));
        if (response.statusCode != 200) {
            co_return std::nullopt;
        }
        const QCborValue json = Json::parse(response.text());
        if (!json.isMap()) {
            // Unlike the profile call, a reply that is not an object gives none here without a
            // console line.
            co_return std::nullopt;
        }
        BaseApiService::raiseIfKo(json);
        QCborMap site = siteObject(json.toMap());
        if (!Page::holdsOwnKey(site)) {
            throw AppError(QStringLiteral("The reply holds no site"));
        }
        co_await checkSessionUnchanged(session);
        // When the site has none of id, page_id or pageId, the requested pageId is inserted so the
        // Page still carries its id.
        if (!site.contains(QLatin1String("id")) && !site.contains(QLatin1String("page_id")) &&
            !site.contains(QLatin1String("pageId"))) {
            site.insert(QLatin1String("id"), pageId);
        }
        const Page page = Page::fromJson(site);
        // Written to the page store first, then made the selected page.
        co_await PageStore::instance().setPageDetail(page);
        co_await SessionManager::setSelectedPage(page);
        co_return page;
    } catch (const std::exception& error) {
        Console::line(QStringLiteral("Error fetching page detail: ") + errorText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ApiService::registerFcmToken(QString token) {
    try {
        TextPairs form;
        form.append({QStringLiteral("gcmid"), token});
        // The platform value sent is fixed, whatever the token.
        form.append({QStringLiteral("platform"), QStringLiteral("android")});
        const ApiResponse response = co_await BaseApiService::postRequest(
            Hosts::apiUrl(QStringLiteral("/api/profile/updateGcmId/json/")), std::move(form));
        if (response.statusCode != 200) {
            Console::line(QStringLiteral("[FCM] registerFcmToken: unexpected status ") +
                          QString::number(response.statusCode));
            co_return false;
        }
        const QCborValue json = Json::parse(response.text());
        if (!json.isMap()) {
            throw AppError(QStringLiteral("The reply is not a JSON object"));
        }
        // The comparison ignores case, so "OK" and "Success" count. A missing result becomes empty
        // text and gives false.
        const QString result =
            textOrNone(Json::field(json, QStringLiteral("result"))).value_or(QString()).toLower();
        co_return result == u"ok" || result == u"success";
    } catch (const std::exception& error) {
        Console::line(QStringLiteral("[FCM] registerFcmToken error: ") + errorText(error));
    }
    co_return false;
}

QCoro::Task<HomeFeedResponse> ApiService::fetchHomeFeed(QString tab, QString locale,
                                                        QString country,
                                                        std::optional<double> latitude,
                                                        std::optional<double> longitude,
                                                        std::optional<QString> cityId) {
    try {
        TextPairs query;
        // Always the first page: limit 12, skip 0. A blank locale or country is left out, and the
        // country is trimmed and upper-cased (" it " becomes "IT"). Latitude and longitude are
        // sent only as a pair, and a blank city is left out.
        query.append({QStringLiteral("limit"), QStringLiteral("12")});
        query.append({QStringLiteral("skip"), QStringLiteral("0")});
        query.append({QStringLiteral("tab"), tab});
        if (!locale.trimmed().isEmpty()) {
            query.append({QStringLiteral("locale"), locale});
        }
        if (!country.trimmed().isEmpty()) {
            query.append({QStringLiteral("country"), country.trimmed().toUpper()});
        }
        if (latitude && longitude) {
            query.append({QStringLiteral("lat"), decimal(*latitude)});
            query.append({QStringLiteral("lon"), decimal(*longitude)});
        }
        if (cityId && !cityId->trimmed().isEmpty()) {
            query.append({QStringLiteral("city_id"), *cityId});
        }
        const ApiResponse response = co_await BaseApiService::getRequest(
            withQuery(Hosts::apiUrl(QStringLiteral("/api/subscriptions/home_feed/json")), query));
        if (response.statusCode != 200) {
            co_return HomeFeedResponse();
        }
        const QCborValue json = Json::parse(response.text());
        if (!json.isMap()) {
            co_return HomeFeedResponse();
        }
        HomeFeedResponse page = readHomeFeed(json.toMap());
        // The cache is written only when there are items and the server's effective tab equals the
        // requested one. The key uses the raw arguments: tab "foryou", locale "en", country "it"
        // and no city give home_feed_cache_v1_foryou_en_it_.
        if (!page.items.isEmpty() && page.tab == tab) {
            _writeFeedCache(QStringLiteral("home_feed_cache_v1_%1_%2_%3_%4")
                                .arg(tab, locale, country, cityId.value_or(QString())),
                            json.toMap().value(QLatin1String("items")).toArray());
        }
        co_return page;
    } catch (const std::exception&) {
        co_return HomeFeedResponse();
    }
}

void ApiService::_writeFeedCache(const QString& key, const QCborArray& items) {
    try {
        // The array is written as JSON text through Json::write.
        Registry::instance().settings().setString(key, Json::write(items));
    } catch (const std::exception& error) {
        Console::line(QStringLiteral("Feed cache write failed: ") + errorText(error));
    }
}
