/*
 * Turns one earlier turn into the map that the chat request sends in its history list.
 */
#include "workspace/drovi_chat_turn.h"

QCborMap DroviChatTurn::toJson() const {
    QCborMap json;
    json.insert(QStringLiteral("role"), isUser ? QStringLiteral("user") : QStringLiteral("model"));
    json.insert(QStringLiteral("text"), text);
    return json;
}
