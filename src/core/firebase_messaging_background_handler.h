#pragma once

#include <QCoroTask>
#include <QString>

// A push message that arrived while the program was not in front.
struct PushMessage {
    QString messageId;
};

// Logs the message's id. This edition registers it nowhere.
QCoro::Task<void> firebaseMessagingBackgroundHandler(PushMessage message);
