/*
 * Sends the stored push token to the backend after sign-in and records in settings whether it got
 * there.
 */
#include "core/notification_service.h"

#include "core/api_service.h"
#include "core/console.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "platform/push_messaging.h"

namespace {
// Logged on both failure paths: an error thrown during the sync and a refusal from the backend.
const QString retryLine = QStringLiteral("[FCM] Token sync failed – will retry on next launch");
}

NotificationService& NotificationService::instance() {
    static NotificationService service;
    return service;
}

QCoro::Task<void> NotificationService::syncAfterLogin() {
    if (!Registry::instance().pushMessaging().hasInitialisedApp()) {
        co_return;
    }
    try {
        const std::optional<QString> token =
            Registry::instance().settings().getString(QStringLiteral("fcm_token"));
        if (!token) {
            co_return;
        }
        // The token is stored as unsynced before the send, so a failure or a refusal leaves
        // fcm_token_synced false; errors thrown while either step is awaited land in the catch
        // below.
        co_await _persistToken(*token, false);
        co_await _syncTokenToBackend(*token);
    } catch (const std::exception&) {
        // A stored token of another type, or a settings file that cannot be written.
        Console::line(retryLine);
    }
}

QCoro::Task<void> NotificationService::_persistToken(QString token, bool synced) {
    SettingsStore& settings = Registry::instance().settings();
    settings.setString(QStringLiteral("fcm_token"), token);
    settings.setBool(QStringLiteral("fcm_token_synced"), synced);
    co_return;
}

QCoro::Task<void> NotificationService::_syncTokenToBackend(QString token) {
    const bool accepted = co_await ApiService::registerFcmToken(token);
    if (accepted) {
        // Rewrites the same token, this time with the synced flag set to true.
        co_await _persistToken(token, true);
        Console::line(QStringLiteral("[FCM] Token synced to backend ✅"));
    } else {
        Console::line(retryLine);
    }
}
