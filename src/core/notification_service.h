#pragma once

#include <QCoroTask>
#include <QString>

// Hands the device's push messaging token to the backend after sign-in. This edition never
// initialises push messaging, so the sync ends at its first step without any effect.
class NotificationService {
public:
    static NotificationService& instance();

    // Sends the stored `fcm_token` when push messaging is up. Never fails.
    QCoro::Task<void> syncAfterLogin();

    // Stores the token and whether it reached the backend.
    QCoro::Task<void> _persistToken(QString token, bool synced);
    QCoro::Task<void> _syncTokenToBackend(QString token);
};
