/*
 * Logs a background push message's id and does nothing else.
 */
#include "core/firebase_messaging_background_handler.h"

#include "core/console.h"

QCoro::Task<void> firebaseMessagingBackgroundHandler(PushMessage message) {
    Console::line(QStringLiteral("[FCM] Background message: ") + message.messageId);
    co_return;
}
