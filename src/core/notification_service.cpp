#include "core/notification_service.h"

NotificationService& NotificationService::instance() {
    static NotificationService service;
    return service;
}

QCoro::Task<void> NotificationService::syncAfterLogin() {
    if (!pushMessagingInitialised()) {
        co_return;
    }
    // Reading `fcm_token` and posting it belong to an edition that switches push messaging on.
}
