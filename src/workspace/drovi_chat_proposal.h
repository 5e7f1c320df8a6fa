#pragma once

#include <QCborValue>
#include <QString>
#include <optional>

// One file change that the site assistant proposes. `action` is "create", "modify" or
// "delete" as a rule, but any other text is kept as received.
struct DroviChatProposal {
    QString path;
    QString action = QStringLiteral("modify");
    QString reason;
    std::optional<QString> before;
    std::optional<QString> after;

    // Missing or null keys keep the defaults; other values are taken as their text.
    static DroviChatProposal fromJson(const QCborValue& json);

    bool operator==(const DroviChatProposal&) const = default;
};
