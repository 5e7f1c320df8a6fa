#pragma once

#include "workspace/drovi_chat_response.h"

#include <QString>
#include <optional>

// The result of one question: the answer, or what went wrong. At most one is present; both
// are absent when the failure has no text to show.
struct ChatResult {
    std::optional<QString> errore;
    std::optional<DroviChatResponse> risposta;

    bool operator==(const ChatResult&) const = default;
};
