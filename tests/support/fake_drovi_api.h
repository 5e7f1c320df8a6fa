#pragma once

#include "support/fake_backend.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The backend's workspace API on the stand-in backend: "planStatus" and "chat" under
// /api/drovi/. The plan and the assistant's answers are scripted per test; an unscripted
// question is answered with a short echo and no proposals.
class FakeDroviApi {
public:
    // One proposal as the assistant sends it; a none field is left out of the JSON.
    struct Proposal {
        QString path;
        std::optional<QString> action;
        QString reason;
        std::optional<QString> before;
        std::optional<QString> after;
    };
    // One question as the backend received it.
    struct Question {
        QString pageId;
        QString message;
        QString history;           // the JSON text as sent
        QStringList formNames;     // in the order sent
        QList<bool> historyIsUser; // parsed from `history`, oldest first
        QStringList historyTexts;
    };

    explicit FakeDroviApi(FakeBackend& backend);

    static QString route(const QString& operation);

    // The plan object of an "ok" reply; none answers "ko".
    void setPlan(std::optional<QByteArray> planJson) { _plan = std::move(planJson); }

    // The next question gets this reply (queued in order).
    void queueReply(FakeReply reply) { _replies.append(std::move(reply)); }
    // An "ok" answer with these contents.
    static FakeReply answer(const QString& reply, const QList<Proposal>& proposals = {},
                            const QStringList& warnings = {}, int usedToday = 0,
                            int dailyLimit = 0);
    // A "ko" answer with this feedback and status.
    static FakeReply refusal(const QString& feedback, int status = 200);

    QList<Question> questions() const;

private:
    FakeReply chat(const RecordedRequest& request);

    FakeBackend& _backend;
    std::optional<QByteArray> _plan =
        QByteArrayLiteral(R"({"plan":"free","storage_bytes":104857600})");
    QList<FakeReply> _replies;
};
