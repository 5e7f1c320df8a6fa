/*
 * Plays the Drovi API on a FakeBackend. The constructor adds lasting POST routes for planStatus
 * and chat whose handlers read this object's state at the time each request arrives, so the object
 * has to outlive the backend's use of those routes. Replies wrap a feedback value in a map with
 * "result" set to "ok", or to "ko" for a refusal; chat hands out queued replies first and then
 * echoes the message. `questions` reads what the client sent back out of the backend's recorded
 * chat requests.
 */
#include "support/fake_drovi_api.h"

#include "core/json.h"

#include <QCborArray>
#include <QCborMap>

namespace {
// Wraps `feedback` in the success envelope {"result": "ok", "feedback": ...} as UTF-8 JSON.
QByteArray okWith(const QCborValue& feedback) {
    QCborMap reply;
    reply.insert(QStringLiteral("result"), QStringLiteral("ok"));
    reply.insert(QStringLiteral("feedback"), feedback);
    return Json::write(reply).toUtf8();
}

// The first item of that name, or an empty string when the form lacks it.
QString formValue(const TextPairs& form, const QString& name) {
    for (const auto& [key, value] : form) {
        if (key == name) {
            return value;
        }
    }
    return QString();
}
} // namespace

FakeDroviApi::FakeDroviApi(FakeBackend& backend) : _backend(backend) {
    // `_plan` is read anew on each request, so a plan set after construction applies; with none,
    // the answer is a refusal.
    backend.on("POST", route(QStringLiteral("planStatus")), [this](const RecordedRequest&) {
        if (!_plan) {
            return refusal(QStringLiteral("No plan"));
        }
        return FakeReply::json(okWith(Json::parse(*_plan)));
    });
    // Both routes are lasting; a route the test adds later for the same path is searched first and
    // overrides these.
    backend.on("POST", route(QStringLiteral("chat")),
               [this](const RecordedRequest& request) { return chat(request); });
}

QString FakeDroviApi::route(const QString& operation) {
    return QStringLiteral("/api/drovi/") + operation + QStringLiteral("/json");
}

FakeReply FakeDroviApi::answer(const QString& reply, const QList<Proposal>& proposals,
                               const QStringList& warnings, int usedToday, int dailyLimit) {
    QCborArray list;
    for (const Proposal& proposal : proposals) {
        QCborMap item;
        item.insert(QStringLiteral("path"), proposal.path);
        // An unset `action`, `before` or `after` leaves its key out of the item instead of sending
        // it empty.
        if (proposal.action) {
            item.insert(QStringLiteral("action"), *proposal.action);
        }
        item.insert(QStringLiteral("reason"), proposal.reason);
        if (proposal.before) {
            item.insert(QStringLiteral("before"), *proposal.before);
        }
        if (proposal.after) {
            item.insert(QStringLiteral("after"), *proposal.after);
        }
        list.append(item);
    }
    QCborMap feedback;
    feedback.insert(QStringLiteral("reply"), reply);
    feedback.insert(QStringLiteral("proposals"), list);
    feedback.insert(QStringLiteral("warnings"), QCborArray::fromStringList(warnings));
    feedback.insert(QStringLiteral("used_today"), usedToday);
    feedback.insert(QStringLiteral("daily_limit"), dailyLimit);
    return FakeReply::json(okWith(feedback));
}

FakeReply FakeDroviApi::refusal(const QString& feedback, int status) {
    QCborMap reply;
    reply.insert(QStringLiteral("result"), QStringLiteral("ko"));
    reply.insert(QStringLiteral("feedback"), feedback);
    return FakeReply::json(Json::write(reply).toUtf8(), status);
}

// Queued replies go out first in, first out; once none are left the message is echoed, e.g. "hi"
// gives the reply "You asked: hi".
FakeReply FakeDroviApi::chat(const RecordedRequest& request) {
    if (!_replies.isEmpty()) {
        return _replies.takeFirst();
    }
    return answer(QStringLiteral("You asked: ") +
                  formValue(request.form(), QStringLiteral("message")));
}

// Built anew from the recorded requests on each call, so requests cleared from the backend no
// longer appear.
QList<FakeDroviApi::Question> FakeDroviApi::questions() const {
    QList<Question> questions;
    for (const RecordedRequest& request :
         _backend.requests("POST", route(QStringLiteral("chat")))) {
        const TextPairs form = request.form();
        Question question;
        question.pageId = formValue(form, QStringLiteral("page_id"));
        question.message = formValue(form, QStringLiteral("message"));
        question.history = formValue(form, QStringLiteral("history"));
        // Every field name in the order sent, repeats included.
        for (const auto& [name, value] : form) {
            question.formNames.append(name);
        }
        try {
            // The history is read as a JSON array of turns; each turn's "role" is compared with
            // "user" and its "text" is kept as it is.
            for (const QCborValue& turn : Json::parse(question.history).toArray()) {
                question.historyIsUser.append(
                    Json::field(turn, QStringLiteral("role")).toString() == u"user");
                question.historyTexts.append(Json::field(turn, QStringLiteral("text")).toString());
            }
        } catch (const JsonError&) {
            // Left empty: the test compares the raw text.
        }
        questions.append(std::move(question));
    }
    return questions;
}
