#pragma once

#include <QCoroTask>

// Hands the device's push messaging token to the backend after sign-in. This edition never
// initialises push messaging, so the sync ends at its first step without any effect.
class NotificationService {
public:
    static NotificationService& instance();

    // Never fails.
    QCoro::Task<void> syncAfterLogin();

    // Whether the push messaging service holds an initialised application.
    bool pushMessagingInitialised() const { return false; }
};
