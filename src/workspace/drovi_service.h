#pragma once

#include "workspace/chat_result.h"
#include "workspace/drovi_chat_turn.h"
#include "workspace/drovi_plan.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The client of the backend's workspace API. Neither call ever fails towards its caller, and
// neither writes a log line.
class DroviService {
public:
    // The signed-in account's plan, or none when it cannot be had.
    static QCoro::Task<std::optional<DroviPlan>> fetchPlanStatus();
    // One question to the site assistant with the earlier turns, oldest first.
    static QCoro::Task<ChatResult> chat(QList<DroviChatTurn> history, QString message,
                                        QString pageId);

    // The address of a workspace operation: "/api/drovi/<name>/json" on the API host.
    static QUrl uri(const QString& operation);
};
