/*
 * Builds a chat proposal from JSON, reading each field through RecordRead::textOf. Where that
 * yields nothing, path and reason become empty, action keeps a new proposal's default, and before
 * and after stay unset.
 */
#include "workspace/drovi_chat_proposal.h"

#include "core/json.h"
#include "core/models/record_read.h"

DroviChatProposal DroviChatProposal::fromJson(const QCborValue& json) {
    const auto text = [&](const char* key) {
        return RecordRead::textOf(Json::field(json, QString::fromLatin1(key)));
    };
    DroviChatProposal proposal;
    proposal.path = text("path").value_or(QString());
    proposal.action = text("action").value_or(proposal.action);
    proposal.reason = text("reason").value_or(QString());
    proposal.before = text("before");
    proposal.after = text("after");
    return proposal;
}
