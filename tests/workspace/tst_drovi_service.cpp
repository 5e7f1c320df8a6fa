/*
 * Tests the workspace API client's plan-status and chat calls over HTTP by pointing the API host
 * at a local fake backend, scripting a reply per route, awaiting the returned task and comparing
 * the result. Each test function gets a fresh environment and backend from init(), and cleanup()
 * tears them down in reverse order. Table-driven slots pair a scripted reply with a one-line text
 * built by the describe() helpers. Other slots check the request as sent (method, target, headers,
 * form fields) or feed JSON straight to the records' fromJson parsers. Reply delays go through
 * scaled(), so the timeout rows finish in well under a second.
 */
#include "core/hosts.h"
#include "core/json.h"
#include "core/registry.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/test_env.h"
#include "workspace/drovi_service.h"

#include <QTest>

using namespace std::chrono_literals;

// The workspace API client over real HTTP against the stand-in backend: addresses and forms as
// sent, the records' defaults, and every road by which a call ends without failing.
class TestDroviService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void address();
    void planStatus_data();
    void planStatus();
    void planStatusRequest();
    void chat_data();
    void chat();
    void chatForm_data();
    void chatForm();
    void response_data();
    void response();
    void proposal_data();
    void proposal();
    void workspaceStandIn();

private:
    // Both are rebuilt for every test function; being unique_ptr lets cleanup() and address() drop
    // them early and in a chosen order.
    std::unique_ptr<TestEnv> _env;
    std::unique_ptr<FakeBackend> _backend;
};

namespace {
// The same route strings are used to script replies and to look up recorded requests, so the
// scripted replies and the assertions refer to the same path.
const QString planRoute = FakeDroviApi::route(QStringLiteral("planStatus"));
const QString chatRoute = FakeDroviApi::route(QStringLiteral("chat"));
constexpr double timeScale = 0.02; // 30 s become 600 ms: room for a loaded machine

// The cast truncates toward zero: 31 s is 31000 ms × 0.02 = 620 ms, and 20 s is 400 ms.
std::chrono::milliseconds scaled(std::chrono::milliseconds real) {
    return std::chrono::milliseconds(static_cast<qint64>(real.count() * timeScale));
}

// A short description of a result, so that a table row can state it in one text.
QString describe(const std::optional<DroviPlan>& plan) {
    // An empty optional gives "none"; otherwise the plan name, a space and the byte count in
    // decimal, such as "pro 1073741824".
    return plan ? plan->plan + u' ' + QString::number(plan->storageBytes) : QStringLiteral("none");
}

// The error comes before the reply, and both are listed if both are set, so a row can catch that
// case; "neither" means the call ended with no error and no reply.
QString describe(const ChatResult& result) {
    QStringList parts;
    if (result.errore) {
        parts << QStringLiteral("errore=") + *result.errore;
    }
    if (result.risposta) {
        parts << QStringLiteral("risposta=") + result.risposta->reply;
    }
    return parts.isEmpty() ? QStringLiteral("neither") : parts.join(u' ');
}
} // namespace

void TestDroviService::init() {
    // TestEnv gets the same timeScale that scaled() applies to reply delays.
    _env = std::make_unique<TestEnv>(timeScale);
    _backend = std::make_unique<FakeBackend>();
    // From here on DroviService::uri resolves against the backend's URL, as address() checks.
    _backend->useAsApiHost();
}

void TestDroviService::cleanup() {
    // The backend is dropped before the environment, the reverse of their creation in init().
    _backend.reset();
    _env.reset();
}

void TestDroviService::address() {
    QCOMPARE(DroviService::uri(QStringLiteral("chat")),
             _backend->url(QStringLiteral("/api/drovi/chat/json")));
    _backend.reset(); // back to the built-in host
    // With no backend set, the URL is https plus Hosts::apiHostName() plus /api/drovi/<name>/json.
    const QUrl built = DroviService::uri(QStringLiteral("planStatus"));
    QCOMPARE(built.toString(), QStringLiteral("https://") + Hosts::apiHostName() +
                                   QStringLiteral("/api/drovi/planStatus/json"));
}

void TestDroviService::planStatus_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("expected");

    // Wraps a feedback body in the success envelope with status 200 by default; ok("{}") sends
    // {"result":"ok","feedback":{}}.
    const auto ok = [](const char* body, int status = 200) {
        return FakeReply::json(QByteArray(R"({"result":"ok","feedback":)") + body + '}', status);
    };
    QTest::newRow("plan") << ok(R"({"plan":"pro","storage_bytes":1073741824})") << "pro 1073741824";
    QTest::newRow("bytes as text")
        << ok(R"({"plan":"pro","storage_bytes":"1073741824"})") << "pro 1073741824";
    // Digits sent as text are accepted even with surrounding blanks, and a missing plan reads as
    // "free".
    QTest::newRow("bytes as text with blanks")
        << ok(R"({"storage_bytes":" 2048 "})") << "free 2048";
    // A missing or unusable storage_bytes falls back to 104857600 while the plan is still read.
    QTest::newRow("bytes missing") << ok(R"({"plan":"pro"})") << "pro 104857600";
    QTest::newRow("plan missing") << ok(R"({"storage_bytes":5})") << "free 5";
    QTest::newRow("both null") << ok(R"({"plan":null,"storage_bytes":null})") << "free 104857600";
    // A real number is rejected even when its value is whole, and falls back to the default.
    QTest::newRow("bytes a real") << ok(R"({"plan":"pro","storage_bytes":1073741824.0})")
                                  << "pro 104857600";
    QTest::newRow("bytes a word") << ok(R"({"storage_bytes":"lots"})") << "free 104857600";
    // A count above 32 bits comes through unchanged, so it is not cut to 32 bits.
    QTest::newRow("bytes beyond 32 bits")
        << ok(R"({"storage_bytes":10995116277760})") << "free 10995116277760";
    // A plan that is not text is turned into its text form rather than dropped.
    QTest::newRow("plan a number") << ok(R"({"plan":7})") << "7 104857600";
    QTest::newRow("plan true") << ok(R"({"plan":true})") << "true 104857600";
    // Feedback that is not an object still yields a plan, with every field at its default.
    QTest::newRow("feedback a text") << ok(R"("Plan loaded")") << "free 104857600";
    QTest::newRow("feedback a list") << ok(R"([1,2])") << "free 104857600";
    QTest::newRow("ok without feedback")
        << FakeReply::json(R"({"result":"ok"})") << "free 104857600";
    // Every row from here gives no plan: a "ko" result, any status but 200 even with "ok", "ok" in
    // other letter case, a top level that is not an object, a body that is not JSON, and transport
    // failures.
    QTest::newRow("ko") << FakeDroviApi::refusal(QStringLiteral("Not signed in")) << "none";
    QTest::newRow("ok at status 500") << ok(R"({"plan":"pro"})", 500) << "none";
    QTest::newRow("ok at status 201") << ok(R"({"plan":"pro"})", 201) << "none";
    QTest::newRow("result in capitals")
        << FakeReply::json(R"({"result":"OK","feedback":{}})") << "none";
    QTest::newRow("no result") << FakeReply::json(R"({"feedback":{"plan":"pro"}})") << "none";
    QTest::newRow("a JSON list") << FakeReply::json(R"([{"result":"ok"}])") << "none";
    QTest::newRow("HTML") << FakeReply::withType("text/html", "<html>busy</html>") << "none";
    QTest::newRow("empty body") << FakeReply::json("") << "none";
    QTest::newRow("invalid UTF-8")
        << FakeReply::json("{\"result\":\"ok\",\"feedback\":\"\xff\"}") << "none";
    QTest::newRow("connection closed") << FakeReply::closeWithoutReply() << "none";
    QTest::newRow("cut mid-body") << FakeReply::dropMidBody(
                                         R"({"result":"ok","feedback":{"plan":"pro"}})")
                                  << "none";
    // 620 ms is past the client's limit, while the 400 ms of the next row is within it.
    QTest::newRow("too late") << ok(R"({"plan":"pro"})").after(scaled(31s)) << "none";
    QTest::newRow("in time") << ok(R"({"plan":"pro"})").after(scaled(20s)) << "pro 104857600";
}

void TestDroviService::planStatus() {
    QFETCH(FakeReply, reply);
    QFETCH(QString, expected);
    _backend->on("POST", planRoute, reply);
    QCOMPARE(describe(awaitTask(DroviService::fetchPlanStatus())), expected);
    // Qt's client sends a request again once when the connection closes before any reply.
    QVERIFY(!_backend->requests("POST", planRoute).isEmpty());
}

// The UID header carries the user_id setting; the body stays empty even though the content type is
// form-encoded.
void TestDroviService::planStatusRequest() {
    _env->settings().setInt(QStringLiteral("user_id"), 1001);
    _backend->on("POST", planRoute, FakeReply::json(R"({"result":"ok","feedback":{}})"));
    awaitTask(DroviService::fetchPlanStatus());
    const RecordedRequest request = _backend->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/drovi/planStatus/json"));
    QCOMPARE(request.body, QByteArray());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
    QCOMPARE(request.header("UID"), QByteArray("1001"));
    // A successful call writes nothing to the console.
    QVERIFY(_env->console.isEmpty());
}

void TestDroviService::chat_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("expected");

    // Unlike plan status, a well-formed "ok" answer is taken whatever the HTTP status, as the 500
    // and 404 rows show.
    const QByteArray answer = R"({"result":"ok","feedback":{"reply":"Done"}})";
    QTest::newRow("answer") << FakeReply::json(answer) << "risposta=Done";
    QTest::newRow("answer at status 500") << FakeReply::json(answer, 500) << "risposta=Done";
    QTest::newRow("answer at status 404") << FakeReply::json(answer, 404) << "risposta=Done";
    // An "ok" whose feedback is not an object becomes the generic "Request failed" error.
    QTest::newRow("feedback a text")
        << FakeReply::json(R"({"result":"ok","feedback":"fine"})") << "errore=Request failed";
    QTest::newRow("ok without feedback")
        << FakeReply::json(R"({"result":"ok"})") << "errore=Request failed";
    // A "ko" at 200 uses its feedback as the error text: missing gives "An error occurred", an
    // empty text stays empty, and a number becomes its text.
    QTest::newRow("ko at 200") << FakeDroviApi::refusal(QStringLiteral("Daily limit reached"))
                               << "errore=Daily limit reached";
    QTest::newRow("ko at 200 without feedback")
        << FakeReply::json(R"({"result":"ko"})") << "errore=An error occurred";
    QTest::newRow("ko at 200 with an empty feedback")
        << FakeReply::json(R"({"result":"ko","feedback":""})") << "errore=";
    QTest::newRow("ko at 200 with a number")
        << FakeReply::json(R"({"result":"ko","feedback":42})") << "errore=42";
    // A "ko" at any status but 200 yields "Request failed" instead of the feedback text.
    QTest::newRow("ko at 500") << FakeDroviApi::refusal(QStringLiteral("Daily limit reached"), 500)
                               << "errore=Request failed";
    QTest::newRow("result in capitals")
        << FakeReply::json(R"({"result":"OK","feedback":{"reply":"x"}})")
        << "errore=Request failed";
    QTest::newRow("a JSON list") << FakeReply::json("[]") << "errore=Request failed";
    QTest::newRow("a JSON text") << FakeReply::json(R"("ok")") << "errore=Request failed";
    // These rows end with an empty result: a body that is not JSON, an empty body, proposals or
    // warnings of the wrong type, and transport failures or timeouts.
    QTest::newRow("HTML at 200") << FakeReply::withType("text/html", "<p>down</p>") << "neither";
    QTest::newRow("HTML at 502") << FakeReply::withType("text/html", "<p>down</p>", 502)
                                 << "neither";
    QTest::newRow("empty body") << FakeReply::json("") << "neither";
    QTest::newRow("proposals not a list")
        << FakeReply::json(R"({"result":"ok","feedback":{"reply":"x","proposals":{"a":1}}})")
        << "neither";
    QTest::newRow("warnings not a list")
        << FakeReply::json(R"({"result":"ok","feedback":{"reply":"x","warnings":"careful"}})")
        << "neither";
    // A null proposals value is read as an empty list and the reply survives.
    QTest::newRow("proposals null")
        << FakeReply::json(R"({"result":"ok","feedback":{"reply":"x","proposals":null}})")
        << "risposta=x";
    QTest::newRow("connection closed") << FakeReply::closeWithoutReply() << "neither";
    QTest::newRow("never answers") << FakeReply::neverAnswer() << "neither";
    QTest::newRow("too late") << FakeReply::json(answer).after(scaled(31s)) << "neither";
}

void TestDroviService::chat() {
    QFETCH(FakeReply, reply);
    QFETCH(QString, expected);
    _backend->on("POST", chatRoute, reply);
    // Empty history, message "Hi", page id "501".
    const ChatResult result = awaitTask(DroviService::chat({}, QStringLiteral("Hi"), "501"));
    QCOMPARE(describe(result), expected);
    // No row may set both an error and a reply.
    QVERIFY(!(result.errore && result.risposta));
    QVERIFY(_env->console.isEmpty());
}

void TestDroviService::chatForm_data() {
    QTest::addColumn<QList<DroviChatTurn>>("history");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("historyText");

    // History goes out as a JSON array in the given order: role "user" for true and "model" for
    // false.
    QTest::newRow("no turns") << QList<DroviChatTurn>{} << "Hello"
                              << "[]";
    QTest::newRow("question and answer")
        << QList<DroviChatTurn>{{true, "Make it blue"}, {false, "Here is a change"}}
        << "And the footer?"
        << R"([{"role":"user","text":"Make it blue"},{"role":"model","text":"Here is a change"}])";
    // Quotes, newline, tab and backslash are JSON-escaped, while è and the emoji stay literal; the
    // message's &, =, + and % must survive form encoding.
    QTest::newRow("texts needing escapes")
        << QList<DroviChatTurn>{{true, "say \"hi\"\nthen\tgo \\ è 😀"}} << "a&b=c+d %20"
        << "[{\"role\":\"user\",\"text\":\"say \\\"hi\\\"\\nthen\\tgo \\\\ è 😀\"}]";
    // Consecutive turns with the same role are sent as separate entries, not merged.
    QTest::newRow("two answers in a row")
        << QList<DroviChatTurn>{{false, "A"}, {false, "B"}} << "?"
        << R"([{"role":"model","text":"A"},{"role":"model","text":"B"}])";
}

void TestDroviService::chatForm() {
    QFETCH(QList<DroviChatTurn>, history);
    QFETCH(QString, message);
    QFETCH(QString, historyText);
    // The fake API registers on the backend and decodes each chat form it receives into a
    // Question.
    FakeDroviApi api(*_backend);
    awaitTask(DroviService::chat(history, message, QStringLiteral("501")));

    const QList<FakeDroviApi::Question> questions = api.questions();
    QCOMPARE(questions.size(), 1);
    // The form fields must arrive in this order; the body check below confirms the same order in
    // the raw bytes.
    QCOMPARE(questions[0].formNames, (QStringList{"page_id", "message", "history"}));
    QCOMPARE(questions[0].pageId, QStringLiteral("501"));
    QCOMPARE(questions[0].message, message);
    QCOMPARE(questions[0].history, historyText);
    QCOMPARE(questions[0].historyTexts.size(), history.size());
    const RecordedRequest request = _backend->lastRequest();
    QCOMPARE(request.target, QByteArray("/api/drovi/chat/json"));
    QVERIFY(request.body.startsWith("page_id=501&message="));
}

void TestDroviService::response_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<qint64>("usedToday");
    QTest::addColumn<qint64>("dailyLimit");

    // An empty object gives an empty reply, no proposals, no warnings and zero counters.
    QTest::newRow("empty object") << QByteArray("{}") << "" << QStringList() << QStringList()
                                  << qint64(0) << qint64(0);
    QTest::newRow("full") << QByteArray(R"({"reply":"Sure","proposals":[{"path":"a.html"},
        {"path":"b.css"}],"warnings":["Careful"],"used_today":3,"daily_limit":50})")
                          << "Sure" << QStringList{"a.html", "b.css"} << QStringList{"Careful"}
                          << qint64(3) << qint64(50);
    // Only proposal entries that are objects are kept; text, number and null entries are dropped.
    QTest::newRow("a proposal and a text")
        << QByteArray(R"({"proposals":[{"path":"x"},"y",7,null]})") << "" << QStringList{"x"}
        << QStringList() << qint64(0) << qint64(0);
    // Warnings of any type become text, and a nested array is rendered as "[1, a]".
    QTest::newRow("warnings of every type")
        << QByteArray(R"({"warnings":[null,3,true,"w",[1,"a"]]})") << "" << QStringList()
        << QStringList{"null", "3", "true", "w", "[1, a]"} << qint64(0) << qint64(0);
    // Counters sent as text are parsed with blanks trimmed; words and reals give 0.
    QTest::newRow("counters as text")
        << QByteArray(R"({"used_today":"3","daily_limit":" 20"})") << "" << QStringList()
        << QStringList() << qint64(3) << qint64(20);
    QTest::newRow("counters as words or reals")
        << QByteArray(R"({"used_today":"three","daily_limit":20.0})") << "" << QStringList()
        << QStringList() << qint64(0) << qint64(0);
    // A numeric reply becomes its text, and null lists read as empty.
    QTest::newRow("reply a number, null lists") << QByteArray(R"({"reply":12,"proposals":null,
        "warnings":null})") << "12" << QStringList()
                                                << QStringList() << qint64(0) << qint64(0);
}

void TestDroviService::response() {
    QFETCH(QByteArray, json);
    QFETCH(QString, reply);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, warnings);
    QFETCH(qint64, usedToday);
    QFETCH(qint64, dailyLimit);
    // The parser is called directly on parsed JSON, with no HTTP involved.
    const DroviChatResponse response = DroviChatResponse::fromJson(Json::parse(json));
    QCOMPARE(response.reply, reply);
    QStringList got;
    for (const DroviChatProposal& proposal : response.proposals) {
        got << proposal.path;
    }
    QCOMPARE(got, paths);
    QCOMPARE(response.warnings, warnings);
    QCOMPARE(response.usedToday, usedToday);
    QCOMPARE(response.dailyLimit, dailyLimit);
}

void TestDroviService::proposal_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("before"); // "<none>" for none
    QTest::addColumn<QString>("after");

    const QString none = QStringLiteral("<none>");
    // A missing action becomes "modify", and missing before and after stay empty optionals.
    QTest::newRow("empty object") << QByteArray("{}") << ""
                                  << "modify"
                                  << "" << none << none;
    // An empty "before" text is kept as an empty string, not turned into an absent value.
    QTest::newRow("full") << QByteArray(R"({"path":"index.html","action":"create","reason":"New",
        "before":"","after":"<h1>Hi</h1>"})")
                          << "index.html"
                          << "create"
                          << "New"
                          << ""
                          << "<h1>Hi</h1>";
    QTest::newRow("before only") << QByteArray(R"({"path":"old.css","action":"delete",
        "before":"body{}"})") << "old.css"
                                 << "delete"
                                 << ""
                                 << "body{}" << none;
    // An unknown action is kept as it is, while a null action falls back to "modify" like a
    // missing one.
    QTest::newRow("unknown action kept") << QByteArray(R"({"action":"rename"})") << ""
                                         << "rename"
                                         << "" << none << none;
    QTest::newRow("null action") << QByteArray(R"({"action":null,"after":null})") << ""
                                 << "modify"
                                 << "" << none << none;
    // Values of other types are converted to their text form.
    QTest::newRow("values of other types") << QByteArray(R"({"path":404,"reason":false,
        "after":1.5})") << "404"
                                           << "modify"
                                           << "false" << none << "1.5";
}

void TestDroviService::proposal() {
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QFETCH(QString, action);
    QFETCH(QString, reason);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const DroviChatProposal proposal = DroviChatProposal::fromJson(Json::parse(json));
    QCOMPARE(proposal.path, path);
    QCOMPARE(proposal.action, action);
    QCOMPARE(proposal.reason, reason);
    QCOMPARE(proposal.before.value_or(QStringLiteral("<none>")), before);
    QCOMPARE(proposal.after.value_or(QStringLiteral("<none>")), after);
}

// The scriptable stand-in: the plan it is given, queued answers in order, then the echo.
void TestDroviService::workspaceStandIn() {
    FakeDroviApi api(*_backend);
    // The byte count is sent as text and is above 32 bits.
    api.setPlan(QByteArray(R"({"plan":"business","storage_bytes":"5368709120"})"));
    QCOMPARE(describe(awaitTask(DroviService::fetchPlanStatus())), "business 5368709120");
    // With no plan set, the fetch yields no plan.
    api.setPlan(std::nullopt);
    QCOMPARE(describe(awaitTask(DroviService::fetchPlanStatus())), "none");

    // The second proposal's empty action reads back as "modify", as checked below.
    api.queueReply(FakeDroviApi::answer(
        QString(), {{"a.html", "create", "new", std::nullopt, "<p>"}, {"b.css", {}, "", "x", "y"}},
        {"Check the links"}, 4, 25));
    // Queued replies are used in order: the answer first, then this "ko" at 500, which gives
    // "Request failed".
    api.queueReply(FakeDroviApi::refusal(QStringLiteral("Limit"), 500));
    const ChatResult first = awaitTask(DroviService::chat({}, QStringLiteral("one"), "501"));
    QVERIFY(first.risposta);
    QCOMPARE(first.risposta->reply, QString());
    QCOMPARE(first.risposta->proposals.size(), 2);
    QCOMPARE(first.risposta->proposals[0].action, QStringLiteral("create"));
    QCOMPARE(first.risposta->proposals[0].before, std::nullopt);
    QCOMPARE(first.risposta->proposals[1].action, QStringLiteral("modify"));
    QCOMPARE(first.risposta->warnings, QStringList{"Check the links"});
    QCOMPARE(first.risposta->usedToday, 4);
    QCOMPARE(first.risposta->dailyLimit, 25);
    QCOMPARE(describe(awaitTask(DroviService::chat({}, "two", "501"))), "errore=Request failed");
    // Once the queue is empty, the fake echoes the message back as "You asked: <message>".
    QCOMPARE(describe(awaitTask(DroviService::chat({}, "three", "501"))),
             "risposta=You asked: three");
}

// Runs the slots under a QCoreApplication with no GUI; the .moc include below is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDroviService)
#include "tst_drovi_service.moc"
