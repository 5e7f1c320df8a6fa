#pragma once

#include "workspace/drovi_chat_response.h"

#include <QList>
#include <QString>
#include <optional>

// One bubble of the site assistant chat.
struct ChatMsg {
    bool isUser = false;
    QString text;
    // The answer behind an assistant bubble; none for questions and failed requests.
    std::optional<DroviChatResponse> response;
    // Which of the response's proposal cards are unfolded, by index.
    QList<bool> unfolded;
};
