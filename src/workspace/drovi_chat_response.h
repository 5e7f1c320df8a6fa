#pragma once

#include "workspace/drovi_chat_proposal.h"

#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>

// The site assistant's answer. The usage counters are only shown; nothing enforces them.
struct DroviChatResponse {
    QString reply;
    QList<DroviChatProposal> proposals;
    QStringList warnings;
    qint64 usedToday = 0;
    qint64 dailyLimit = 0;

    // Proposals that are not objects are skipped; a warning that is null reads "null".
    // Fails with RecordError when `proposals` or `warnings` is present but not a list.
    static DroviChatResponse fromJson(const QCborValue& json);

    bool operator==(const DroviChatResponse&) const = default;
};
