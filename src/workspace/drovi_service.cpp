/*
 * Sends the two workspace requests as form posts through BaseApiService and turns the answers into
 * results that do not throw. Both expect a JSON reply whose `result` is "ok" and whose `feedback`
 * map carries the data. The plan is read inline, while the chat answer is parsed on another
 * thread. A failure becomes no plan, or a ChatResult holding the ApiException's feedback or a
 * default ChatResult.
 */
#include "workspace/drovi_service.h"

#include "core/api_exception.h"
#include "core/base_api_service.h"
#include "core/hosts.h"
#include "core/json.h"
#include "core/off_loop.h"

#include <QCborArray>

namespace {
using Form = QList<std::pair<QString, QString>>;

// The turns as compact JSON text ("[]" for none).
QString historyJson(const QList<DroviChatTurn>& history) {
    QCborArray turns;
    for (const DroviChatTurn& turn : history) {
        turns.append(turn.toJson());
    }
    return Json::write(turns);
}

// Built outside the coroutines: GCC 12 miscompiles string literals in braced initialisers
// inside a coroutine body.
Form chatForm(const QList<DroviChatTurn>& history, const QString& message, const QString& pageId) {
    return {{QStringLiteral("page_id"), pageId},
            {QStringLiteral("message"), message},
            {QStringLiteral("history"), historyJson(history)}};
}

// Only the exact string "ok" counts; a missing result, another word or a non-string value all mean
// failure.
bool isOk(const QCborValue& reply) {
    const QCborValue result = Json::field(reply, QStringLiteral("result"));
    return result.isString() && result.toString() == u"ok";
}

std::optional<DroviPlan> planOf(const ApiResponse& response) {
    if (response.statusCode != 200) {
        return std::nullopt;
    }
    const QCborValue reply = Json::parse(response.text());
    if (!reply.isMap() || !isOk(reply)) {
        return std::nullopt;
    }
    const QCborValue feedback = Json::field(reply, QStringLiteral("feedback"));
    // An ok reply with no feedback map still yields a plan, holding DroviPlan's defaults ("free"
    // and 104857600 bytes).
    return DroviPlan::fromJson(feedback.isMap() ? feedback : QCborValue(QCborMap()));
}

ChatResult chatResultOf(const ApiResponse& response) {
    const QCborValue reply = Json::parse(response.text());
    const QCborValue feedback = Json::field(reply, QStringLiteral("feedback"));
    // Unlike planOf, this requires the feedback map: an ok reply without it is reported as a
    // failed request.
    if (reply.isMap() && isOk(reply) && feedback.isMap()) {
        return {std::nullopt, DroviChatResponse::fromJson(feedback)};
    }
    return {QStringLiteral("Request failed"), std::nullopt};
}
} // namespace

QUrl DroviService::uri(const QString& operation) {
    return Hosts::apiUrl(QStringLiteral("/api/drovi/") + operation + QStringLiteral("/json"));
}

QCoro::Task<std::optional<DroviPlan>> DroviService::fetchPlanStatus() {
    try {
        const ApiResponse response =
            co_await BaseApiService::postRequest(uri(QStringLiteral("planStatus")), Form());
        co_return planOf(response);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<ChatResult> DroviService::chat(QList<DroviChatTurn> history, QString message,
                                           QString pageId) {
    try {
        const ApiResponse response = co_await BaseApiService::postRequest(
            uri(QStringLiteral("chat")), chatForm(history, message, pageId));
        // An answer of megabytes is read off the event loop.
        const std::function<ChatResult()> read = [response] {
            return chatResultOf(response);
        };
        co_return co_await offThread(read);
    } catch (const ApiException& error) {
        co_return ChatResult{error.feedback(), std::nullopt};
    } catch (const std::exception&) {
        co_return ChatResult{};
    }
}
