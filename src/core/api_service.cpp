#include "core/api_service.h"

#include "core/base_api_service.h"
#include "core/console.h"
#include "core/hosts.h"
#include "core/json.h"
#include "core/session_manager.h"
#include "core/stores/page_store.h"
#include "core/stores/profile_store.h"

namespace {
using TextPairs = QList<std::pair<QString, QString>>;

// The path on the profile host with `items` first, then the session's `_uid` and `_lkey`.
QUrl profileAddress(const QString& path, TextPairs items, const SessionKeys& session) {
    if (session.userId) {
        items.append({QStringLiteral("_uid"), QString::number(*session.userId)});
    }
    if (session.loginKey) {
        items.append({QStringLiteral("_lkey"), *session.loginKey});
    }
    QByteArrayList encoded;
    for (const auto& [name, value] : items) {
        encoded.append(BaseApiService::formEncode(name) + '=' + BaseApiService::formEncode(value));
    }
    QUrl url = Hosts::profileUrl(path);
    url.setQuery(QString::fromLatin1(encoded.join('&')), QUrl::StrictMode);
    return url;
}

// A reply that comes after its session ended (sign-out, or another user signed in) must not
// bring that session's data back into the stores.
QCoro::Task<void> checkSessionUnchanged(SessionKeys askedFor) {
    if (co_await SessionManager::getRequestKeys() != askedFor) {
        throw AppError(QStringLiteral("The session ended before the reply arrived"));
    }
}

// The site object of a detail reply: `page`, `info` or `details` when one is an object, in
// that order; otherwise the whole reply.
QCborMap siteObject(const QCborMap& reply) {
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
        if (response.statusCode != 200) {
            co_return std::nullopt;
        }
        const QCborValue json = Json::parse(response.text());
        if (!json.isMap()) {
            throw AppError(QStringLiteral("The profile reply is not a JSON object"));
        }
        BaseApiService::raiseIfKo(json);
        if (!Profile::holdsOwnKey(json.toMap())) {
            throw AppError(QStringLiteral("The reply holds no profile"));
        }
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
            co_return std::nullopt;
        }
        BaseApiService::raiseIfKo(json);
        QCborMap site = siteObject(json.toMap());
        if (!Page::holdsOwnKey(site)) {
            throw AppError(QStringLiteral("The reply holds no site"));
        }
        co_await checkSessionUnchanged(session);
        if (!site.contains(QLatin1String("id")) && !site.contains(QLatin1String("page_id")) &&
            !site.contains(QLatin1String("pageId"))) {
            site.insert(QLatin1String("id"), pageId);
        }
        const Page page = Page::fromJson(site);
        co_await PageStore::instance().setPageDetail(page);
        co_await SessionManager::setSelectedPage(page);
        co_return page;
    } catch (const std::exception& error) {
        Console::line(QStringLiteral("Error fetching page detail: ") + errorText(error));
    }
    co_return std::nullopt;
}
