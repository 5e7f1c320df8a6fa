#pragma once

#include "core/models/page.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The saved session as getSession gives it; whatever is not stored is none.
struct SessionRecord {
    std::optional<QString> accessToken, email, loginKey, photo;
    std::optional<Page> selectedPage;
    std::optional<QString> selectedPageId;
    std::optional<qint64> userId;
};

// What every backend request carries of the session.
struct SessionKeys {
    std::optional<qint64> userId;
    std::optional<QString> loginKey;

    bool operator==(const SessionKeys&) const = default;
};

// The signed-in user's session, kept across restarts. The login key and the access token live
// only in the secure store; the rest in the settings store. Nothing is held in memory.
class SessionManager {
public:
    static QCoro::Task<void> saveSession(qint64 userId, QString loginKey,
                                         std::optional<QString> accessToken = {},
                                         std::optional<QString> email = {},
                                         std::optional<QString> photo = {});
    // An entry that cannot be read (a stored selected site that does not decode, an entry of
    // another type) is none.
    static QCoro::Task<SessionRecord> getSession();
    // Only the user id and the login key, read by the same rule.
    static QCoro::Task<SessionKeys> getRequestKeys();
    static QCoro::Task<void> setSelectedPage(Page page);
    static QCoro::Task<std::optional<QString>> getSelectedPageId();
    // Removes every entry of the session, each removal done before the next.
    static QCoro::Task<void> clearSession();
    // A login key is stored (in the secure store, or a plain copy an earlier version left) and a
    // user id is stored. Presence counts, not the value.
    static QCoro::Task<bool> isSignedIn();
};
