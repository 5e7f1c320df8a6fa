#pragma once

#include <QCborMap>
#include <QString>

// One earlier turn of the conversation, sent along with a question.
struct DroviChatTurn {
    bool isUser = false;
    QString text;

    // {"role": "user" or "model", "text": ...}, in this order.
    QCborMap toJson() const;

    bool operator==(const DroviChatTurn&) const = default;
};
