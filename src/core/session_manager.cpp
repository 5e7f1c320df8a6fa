/*
 * Keeps the signed-in session across restarts by reading and writing it entry by entry: the login
 * key and access token through Secrets, everything else as settings-store entries under fixed key
 * names. Reads never fail on a damaged entry: a wrong type, or a selected page that does not
 * decode, gives none. Nothing is cached, so each call sees the stores as they are.
 */
#include "core/session_manager.h"

#include "core/json.h"
#include "core/registry.h"
#include "core/secrets.h"
#include "core/settings_store.h"

namespace {
const QString userIdKey = QStringLiteral("user_id");
const QString loginKeyKey = QStringLiteral("login_key");
const QString accessTokenKey = QStringLiteral("access_token");
const QString emailKey = QStringLiteral("email");
const QString photoKey = QStringLiteral("photo");
const QString selectedPageIdKey = QStringLiteral("selected_page_id");
const QString selectedPageKey = QStringLiteral("selected_page");

SettingsStore& settings() {
    return Registry::instance().settings();
}

// A session entry of another type than its own reads as none, so that no damaged entry keeps
// the user from signing in again, which rewrites it.
template <typename T>
std::optional<T> entry(std::optional<T> (SettingsStore::*get)(const QString&) const,
                       const QString& key) {
    // get names one of the store's typed getters, so one helper covers both text and whole-number
    // entries.
    try {
        return (settings().*get)(key);
    } catch (const SettingsTypeError&) {
        return std::nullopt;
    }
}

std::optional<QString> textEntry(const QString& key) {
    return entry(&SettingsStore::getString, key);
}

// The stored selected site, or none when it is missing or cannot be read in any way.
std::optional<Page> storedSelectedPage() {
    try {
        const std::optional<QString> text = textEntry(selectedPageKey);
        if (!text) {
            return std::nullopt;
        }
        // Failures here that raise AppError, from parsing or from Page::fromJson, end in the catch
        // below and give none.
        const QCborValue json = Json::parse(*text);
        // Valid JSON that is not an object, such as a number or a list, also gives none.
        if (!json.isMap()) {
            return std::nullopt;
        }
        return Page::fromJson(json);
    } catch (const AppError&) {
        return std::nullopt;
    }
}
} // namespace

QCoro::Task<void> SessionManager::saveSession(qint64 userId, QString loginKey,
                                              std::optional<QString> accessToken,
                                              std::optional<QString> email,
                                              std::optional<QString> photo) {
    // Optional details that are none are left untouched, so an email saved by an earlier sign-in
    // stays unless a new one is given.
    settings().setInt(userIdKey, userId);
    co_await Secrets::write(loginKeyKey, loginKey);
    if (accessToken) {
        co_await Secrets::write(accessTokenKey, *accessToken);
    }
    if (email) {
        settings().setString(emailKey, *email);
    }
    if (photo) {
        settings().setString(photoKey, *photo);
    }
}

QCoro::Task<SessionRecord> SessionManager::getSession() {
    SessionRecord record;
    record.selectedPageId = textEntry(selectedPageIdKey);
    record.selectedPage = storedSelectedPage();
    record.userId = entry(&SettingsStore::getInt, userIdKey);
    // Each Secrets::read may also move a plain copy into the secure store and remove it from the
    // settings store.
    record.loginKey = co_await Secrets::read(loginKeyKey);
    record.accessToken = co_await Secrets::read(accessTokenKey);
    record.email = textEntry(emailKey);
    record.photo = textEntry(photoKey);
    co_return record;
}

QCoro::Task<SessionKeys> SessionManager::getRequestKeys() {
    SessionKeys keys;
    keys.userId = entry(&SettingsStore::getInt, userIdKey);
    keys.loginKey = co_await Secrets::read(loginKeyKey);
    co_return keys;
}

QCoro::Task<void> SessionManager::setSelectedPage(Page page) {
    // The id and the page's JSON are two separate writes, with the id written first.
    settings().setString(selectedPageIdKey, page.id);
    settings().setString(selectedPageKey, Json::write(page.toJson()));
    co_return;
}

QCoro::Task<std::optional<QString>> SessionManager::getSelectedPageId() {
    co_return textEntry(selectedPageIdKey);
}

QCoro::Task<void> SessionManager::clearSession() {
    settings().remove(userIdKey);
    co_await Secrets::remove(loginKeyKey);
    co_await Secrets::remove(accessTokenKey);
    // The four stripe_ entries are removed along with the session's own entries.
    for (const QString& key :
         {emailKey, photoKey, selectedPageIdKey, selectedPageKey,
          QStringLiteral("stripe_account_id"), QStringLiteral("stripe_publishable_key"),
          QStringLiteral("stripe_location_id"), QStringLiteral("stripe_customer_id")}) {
        settings().remove(key);
    }
}

QCoro::Task<bool> SessionManager::isSignedIn() {
    const std::optional<QString> loginKey = co_await Secrets::read(loginKeyKey);
    if (!loginKey) {
        co_return false;
    }
    // Only the presence of the user id is checked, so an id stored as another type still counts.
    co_return settings().contains(userIdKey);
}
