/*
 * Reads the site assistant's answer from decoded JSON: the reply text, the proposal objects, the
 * warnings as text and the two usage counters. A missing or null part falls back to an empty value
 * or 0.
 */
#include "workspace/drovi_chat_response.h"

#include "core/json.h"
#include "core/models/record_read.h"

#include <QCborArray>

namespace {
// The list under `key`; an empty one when missing or null.
QCborArray listOf(const QCborValue& json, const QString& key) {
    const QCborValue value = Json::field(json, key);
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    // Any other kind of value, such as a map or a string, throws out of fromJson and fails the
    // whole response rather than dropping the key.
    if (!value.isArray()) {
        throw RecordError(key + QStringLiteral(" is not a list"));
    }
    return value.toArray();
}

qint64 wholeOr0(const QCborValue& json, const QString& key) {
    // A counter that is missing, null or not a whole number reads 0, so a dailyLimit of 0 does not
    // tell an absent limit from a limit of zero.
    return RecordRead::wholeFrom(Json::field(json, key)).value_or(0);
}
} // namespace

DroviChatResponse DroviChatResponse::fromJson(const QCborValue& json) {
    DroviChatResponse response;
    response.reply =
        RecordRead::textOf(Json::field(json, QStringLiteral("reply"))).value_or(QString());
    for (const QCborValue& item : listOf(json, QStringLiteral("proposals"))) {
        if (item.isMap()) {
            response.proposals.append(DroviChatProposal::fromJson(item));
        }
    }
    for (const QCborValue& item : listOf(json, QStringLiteral("warnings"))) {
        response.warnings.append(Json::plainText(item));
    }
    response.usedToday = wholeOr0(json, QStringLiteral("used_today"));
    response.dailyLimit = wholeOr0(json, QStringLiteral("daily_limit"));
    return response;
}
