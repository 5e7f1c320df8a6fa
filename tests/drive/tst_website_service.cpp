#include "core/api_exception.h"
#include "core/json.h"
#include "drive/website_service.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/test_env.h"

#include <QTest>

// The site API client against the stand-in backend: addresses and forms as sent, the four
// places of the site list, the merged feedback of the drive access, and every failure text.
class TestWebsiteService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void methodAddress();
    void touchpoints_data();
    void touchpoints();
    void touchpointsRequest();
    void webdavAccess_data();
    void webdavAccess();
    void webdavAccessForm_data();
    void webdavAccessForm();
    void updateFreeSubdomain_data();
    void updateFreeSubdomain();
    void notJsonFailsWithTheReadersError_data();
    void notJsonFailsWithTheReadersError();
    void siteApiStandIn();
    void networkFailurePropagates();
    void redirectReachesNoOtherHost_data();
    void redirectReachesNoOtherHost();

private:
    std::unique_ptr<TestEnv> _env;
    std::unique_ptr<FakeBackend> _backend;
};

namespace {
const QString myPages = FakeSiteApi::route("mypages");
const QString webdavAccessRoute = FakeSiteApi::route("webdav_access");
const QString updateDomain = FakeSiteApi::route("update_domain");

// What a call ended with: "ok" and its value, or "ApiException: text", or "other: text".
template <typename T> QString outcome(QCoro::Task<T>&& task, T* value = nullptr) {
    try {
        T result = awaitTask(std::move(task));
        if (value) {
            *value = result;
        }
        return QStringLiteral("ok");
    } catch (const ApiException& error) {
        return QStringLiteral("ApiException: ") + error.message();
    } catch (const AppError& error) {
        return QStringLiteral("other: ") + error.message();
    }
}

// The call of the site API that `route` names.
QCoro::Task<void> callRoute(QString route) {
    if (route == myPages) {
        co_await WebsiteService::fetchTouchpoints();
    } else if (route == webdavAccessRoute) {
        co_await WebsiteService::fetchWebdavAccess("1");
    } else {
        co_await WebsiteService::updateFreeSubdomain("q.example", "1");
    }
}

QStringList idsOf(const QList<Page>& pages) {
    QStringList ids;
    for (const Page& page : pages) {
        ids << page.id;
    }
    return ids;
}
} // namespace

void TestWebsiteService::init() {
    _env = std::make_unique<TestEnv>();
    _backend = std::make_unique<FakeBackend>();
    _backend->useAsApiHost();
}

void TestWebsiteService::cleanup() {
    _backend.reset();
    _env.reset();
}

void TestWebsiteService::methodAddress() {
    const QUrl url = WebsiteService::_uri("webdav_access");
    QCOMPARE(url.path(), QString("/api.php"));
    QCOMPARE(url.query(QUrl::FullyEncoded),
             QString("_plugin=website&_method=webdav_access&_output=json"));
    QCOMPARE(url.authority(), _backend->baseUrl().authority());
}

void TestWebsiteService::touchpoints_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // "ok" or the failure
    QTest::addColumn<QStringList>("ids");

    const QByteArray two = R"([{"id":"7","title":"A"},{"id":"9","title":"B"}])";
    QTest::newRow("top-level pages") << 200 << R"({"result":"ok","pages":)" + two + "}"
                                     << "ok" << QStringList{"7", "9"};
    QTest::newRow("pages inside pages") << 200 << R"({"pages":{"pages":)" + two + "}}"
                                        << "ok" << QStringList{"7", "9"};
    QTest::newRow("pages inside feedback")
        << 200 << R"({"result":"ok","feedback":{"pages":)" + two + "}}"
        << "ok" << QStringList{"7", "9"};
    QTest::newRow("feedback is the list") << 200 << R"({"result":"ok","feedback":)" + two + "}"
                                          << "ok" << QStringList{"7", "9"};
    QTest::newRow("pages empty") << 200 << QByteArray(R"({"result":"ok","pages":[]})") << "ok"
                                 << QStringList{};
    QTest::newRow("pages a text") << 200 << QByteArray(R"({"result":"ok","pages":"none"})") << "ok"
                                  << QStringList{};
    QTest::newRow("pages a number")
        << 200 << QByteArray(R"({"result":"ok","pages":3})") << "ok" << QStringList{};
    QTest::newRow("top-level list") << 200 << two << "ok" << QStringList{};
    QTest::newRow("feedback a text")
        << 200 << QByteArray(R"({"result":"ok","feedback":"hi"})") << "ok" << QStringList{};
    QTest::newRow("nothing at all") << 200 << QByteArray("{}") << "ok" << QStringList{};
    QTest::newRow("null pages fall to feedback")
        << 200 << R"({"pages":null,"feedback":)" + two + "}"
        << "ok" << QStringList{"7", "9"};
    QTest::newRow("entries skipped, order kept")
        << 200
        << QByteArray(R"({"pages":[{"id":"3"},{"title":"no id"},{"id":"false"},"text",12,)"
                      R"({"id":"1","staff":"not a list"},{"page_id":2},null,{"id":"0"}]})")
        << "ok" << QStringList{"3", "2", "0"};
    QTest::newRow("ko at 500 with feedback")
        << 500 << QByteArray(R"({"result":"ko","pages":null,"feedback":"Session expired"})")
        << "ApiException: Session expired" << QStringList{};
    QTest::newRow("ko at 500 without feedback") << 500 << QByteArray(R"({"result":"ko"})")
                                                << "ApiException: Request failed" << QStringList{};
    QTest::newRow("ko at 500, feedback empty")
        << 500 << QByteArray(R"({"result":"ko","feedback":""})") << "ApiException: Request failed"
        << QStringList{};
    QTest::newRow("ko at 500, feedback no text")
        << 500 << QByteArray(R"({"result":"ko","feedback":{"a":1}})")
        << "ApiException: Request failed" << QStringList{};
    QTest::newRow("ko at 500 but pages given") << 500 << R"({"result":"ko","pages":)" + two + "}"
                                               << "ok" << QStringList{"7", "9"};
    QTest::newRow("KO in capitals is no failure")
        << 500 << QByteArray(R"({"result":"KO","feedback":"x"})") << "ok" << QStringList{};
    QTest::newRow("ko at 200: the envelope's default")
        << 200 << QByteArray(R"({"result":"ko","pages":null})") << "ApiException: An error occurred"
        << QStringList{};
    QTest::newRow("ko at 200: the envelope's feedback")
        << 200 << QByteArray(R"({"result":"ko","feedback":"needs_domain"})")
        << "ApiException: needs_domain" << QStringList{};
}

void TestWebsiteService::touchpoints() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(QStringList, ids);
    _backend->on("POST", myPages, FakeReply::json(body, status));
    QList<Page> pages;
    QCOMPARE(outcome(WebsiteService::fetchTouchpoints(), &pages), expected);
    QCOMPARE(idsOf(pages), ids);
}

void TestWebsiteService::touchpointsRequest() {
    _backend->on(
        "POST", myPages,
        FakeReply::json(R"({"pages":[{"id":"5","title":"Bakery","domain":"b.example"}]})"));
    const QList<Page> pages = awaitTask(WebsiteService::fetchTouchpoints());
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0].title, QString("Bakery"));
    QCOMPARE(pages[0].domain, std::optional<QString>("b.example"));
    const RecordedRequest request = _backend->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api.php?_plugin=website&_method=mypages&_output=json"));
    QCOMPARE(request.form(), (TextPairs{{"page", "1"}, {"per_page", "50"}}));
}

void TestWebsiteService::webdavAccess_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("access"); // host, username, token

    QTest::newRow("top level")
        << 200
        << QByteArray(R"({"result":"ok","host":"https://d/","username":"s.example",)"
                      R"("token":"t1","path":"sites/s.example/","status":"active"})")
        << "ok" << QStringList{"https://d/", "s.example", "t1"};
    QTest::newRow("inside feedback")
        << 200
        << QByteArray(
               R"({"result":"ok","feedback":{"host":"https://d/","username":"s","token":"t"}})")
        << "ok" << QStringList{"https://d/", "s", "t"};
    QTest::newRow("feedback wins over top level")
        << 200
        << QByteArray(R"({"host":"https://top/","username":"top","token":"top",)"
                      R"("feedback":{"host":"https://inner/","token":"inner"}})")
        << "ok" << QStringList{"https://inner/", "top", "inner"};
    QTest::newRow("hash only: no token")
        << 200 << QByteArray(R"({"result":"ok","host":"https://h/","username":"u"})") << "ok"
        << QStringList{"https://h/", "u", ""};
    QTest::newRow("hash only: empty token")
        << 200 << QByteArray(R"({"host":"https://h/","username":"u","token":""})") << "ok"
        << QStringList{"https://h/", "u", ""};
    QTest::newRow("null user and token")
        << 200 << QByteArray(R"({"host":"https://h/","username":null,"token":null})") << "ok"
        << QStringList{"https://h/", "", ""};
    QTest::newRow("values that are no text")
        << 200 << QByteArray(R"({"host":"https://h/","username":42,"token":4.0})") << "ok"
        << QStringList{"https://h/", "42", "4.0"};
    QTest::newRow("ok without host, feedback object")
        << 200 << QByteArray(R"({"result":"ok","feedback":{"username":"u"}})")
        << "ApiException: webdav_unavailable" << QStringList{};
    QTest::newRow("ok without host, feedback text")
        << 200 << QByteArray(R"({"result":"ok","feedback":"Drive is being created"})")
        << "ApiException: Drive is being created" << QStringList{};
    QTest::newRow("null host") << 200 << QByteArray(R"({"host":null,"feedback":""})")
                               << "ApiException: webdav_unavailable" << QStringList{};
    QTest::newRow("null host inside feedback hides top level")
        << 200 << QByteArray(R"({"host":"https://h/","feedback":{"host":null}})")
        << "ApiException: webdav_unavailable" << QStringList{};
    QTest::newRow("ko at 403 with host")
        << 403
        << QByteArray(R"({"result":"ko","host":"https://h/","feedback":"Forbidden touchpoint"})")
        << "ApiException: Forbidden touchpoint" << QStringList{};
    QTest::newRow("ko at 500 without feedback")
        << 500 << QByteArray(R"({"result":"ko","host":"https://h/"})")
        << "ApiException: webdav_unavailable" << QStringList{};
    QTest::newRow("needs_domain from the envelope")
        << 200 << QByteArray(R"({"result":"ko","feedback":"needs_domain"})")
        << "ApiException: needs_domain" << QStringList{};
    QTest::newRow("plain HTTP on this computer")
        << 200 << QByteArray(R"({"host":"http://127.0.0.1:8080/","username":"u","token":"t"})")
        << "ok" << QStringList{"http://127.0.0.1:8080/", "u", "t"};
    // The token would travel unencrypted with every request: refused, whatever else it holds.
    QTest::newRow("plain HTTP to another host")
        << 200 << QByteArray(R"({"host":"http://d.example/dav/","username":"u","token":"t"})")
        << "ApiException: The Cloud Drive address http://d.example/dav/ does not use HTTPS, so "
           "its token would travel unencrypted. Nothing was connected."
        << QStringList{};
    QTest::newRow("no scheme")
        << 200 << QByteArray(R"({"host":"d.example/dav/","username":"u"})")
        << "ApiException: The Cloud Drive address d.example/dav/ does not use HTTPS, so its "
           "token would travel unencrypted. Nothing was connected."
        << QStringList{};
    QTest::newRow("a list") << 200 << QByteArray(R"([{"host":"https://h/"}])")
                            << "ApiException: Risposta inattesa dal server" << QStringList{};
    QTest::newRow("a number") << 200 << QByteArray("5")
                              << "ApiException: Risposta inattesa dal server" << QStringList{};
}

void TestWebsiteService::webdavAccess() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(QStringList, access);
    _backend->on("POST", webdavAccessRoute, FakeReply::json(body, status));
    WebdavAccess result;
    QCOMPARE(outcome(WebsiteService::fetchWebdavAccess("12"), &result), expected);
    if (expected == u"ok") {
        QCOMPARE(result, (WebdavAccess{access[0], access[1], access[2]}));
        QCOMPARE(result.hasToken(), !access[2].isEmpty());
    }
    QVERIFY(_env->console.isEmpty());
}

void TestWebsiteService::webdavAccessForm_data() {
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<TextPairs>("form");
    QTest::newRow("plain") << false << TextPairs{{"pageId", "12 & 3"}};
    QTest::newRow("rotate") << true << TextPairs{{"pageId", "12 & 3"}, {"rotate", "1"}};
}

void TestWebsiteService::webdavAccessForm() {
    QFETCH(bool, rotate);
    QFETCH(TextPairs, form);
    _backend->on("POST", webdavAccessRoute,
                 FakeReply::json(R"({"host":"https://h/","username":"u"})"));
    awaitTask(WebsiteService::fetchWebdavAccess("12 & 3", rotate));
    const RecordedRequest request = _backend->lastRequest();
    QCOMPARE(request.target,
             QByteArray("/api.php?_plugin=website&_method=webdav_access&_output=json"));
    QCOMPARE(request.form(), form);
}

void TestWebsiteService::updateFreeSubdomain_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("domain");
    QTest::newRow("new domain") << 200 << QByteArray(R"({"result":"ok","domain":"shop.q.example"})")
                                << "ok"
                                << "shop.q.example";
    QTest::newRow("empty domain") << 200 << QByteArray(R"({"result":"ok","domain":""})")
                                  << "ApiException: Domain update failed"
                                  << "";
    QTest::newRow("no domain") << 200 << QByteArray(R"({"result":"ok"})")
                               << "ApiException: Domain update failed"
                               << "";
    QTest::newRow("null domain") << 200 << QByteArray(R"({"result":"ok","domain":null})")
                                 << "ApiException: Domain update failed"
                                 << "";
    QTest::newRow("ko at 500 with feedback")
        << 500 << QByteArray(R"({"result":"ko","feedback":"Domain taken"})")
        << "ApiException: Domain taken"
        << "";
    QTest::newRow("ko at 500 without feedback")
        << 500 << QByteArray(R"({"result":"ko","domain":"x.example"})")
        << "ApiException: Domain update failed"
        << "";
    QTest::newRow("ko at 200 from the envelope")
        << 200 << QByteArray(R"({"result":"ko","feedback":7})") << "ApiException: 7"
        << "";
    QTest::newRow("a list") << 200 << QByteArray("[]")
                            << "ApiException: Risposta inattesa dal server"
                            << "";
}

void TestWebsiteService::updateFreeSubdomain() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(QString, domain);
    _backend->on("POST", updateDomain, FakeReply::json(body, status));
    QString result;
    QCOMPARE(outcome(WebsiteService::updateFreeSubdomain("q.example", "44"), &result), expected);
    QCOMPARE(result, domain);
    QCOMPARE(
        _backend->lastRequest().form(),
        (TextPairs{
            {"pageId", "44"}, {"domain", ""}, {"is_custom", "0"}, {"domain_ext", "q.example"}}));
}

void TestWebsiteService::notJsonFailsWithTheReadersError_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("body");
    for (const QString& route : {myPages, webdavAccessRoute, updateDomain}) {
        QTest::addRow("%s html", qPrintable(route.section('=', 2, 2)))
            << route << QByteArray("<html>");
        QTest::addRow("%s empty", qPrintable(route.section('=', 2, 2))) << route << QByteArray();
    }
}

void TestWebsiteService::notJsonFailsWithTheReadersError() {
    QFETCH(QString, route);
    QFETCH(QByteArray, body);
    _backend->on("POST", route, FakeReply::withType("text/html", body));
    QVERIFY_THROWS_EXCEPTION(JsonError, awaitTask(callRoute(route)));
}

void TestWebsiteService::redirectReachesNoOtherHost_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("status");
    for (const QString& route : {myPages, webdavAccessRoute, updateDomain}) {
        for (const int status : {302, 307}) {
            QTest::addRow("%s %d", qPrintable(route.section('=', 2, 2)), status) << route << status;
        }
    }
}

// The session's keys and the form stay with the API host; the other host's answer is not taken.
void TestWebsiteService::redirectReachesNoOtherHost() {
    QFETCH(QString, route);
    QFETCH(int, status);
    FakeBackend elsewhere;
    elsewhere.setFallback([](const RecordedRequest&) {
        return FakeReply::json(R"({"result":"ok","pages":[{"id":"9"}],"feedback":{}})");
    });
    FakeReply moved = FakeReply::json({}, status);
    moved.headers.append({"Location", elsewhere.url("/take").toEncoded()});
    _backend->on("POST", route, moved);
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(callRoute(route)));
    QTest::qWait(50);
    // Counted by path: another test program's client may knock on a port that was its own.
    for (const RecordedRequest& stray : elsewhere.requests()) {
        QVERIFY2(stray.path != "/take", stray.method.constData());
    }
}

void TestWebsiteService::siteApiStandIn() {
    FakeSiteApi api(*_backend);
    api.addSite({"1", "Bakery", "bakery.example", "http://127.0.0.1:1/", ""});
    api.addSite({"2", "New shop", std::nullopt, "http://127.0.0.1:1/", ""});
    api.addSite({"3", "Old shop", "old.example", "http://127.0.0.1:1/", "kept-as-hash"});
    api.queueTokens({"fresh-1", "fresh-2"});

    QCOMPARE(idsOf(awaitTask(WebsiteService::fetchTouchpoints())), (QStringList{"1", "2", "3"}));

    // A drive made now shows its token once; afterwards only the hash is kept.
    WebdavAccess first = awaitTask(WebsiteService::fetchWebdavAccess("1"));
    QCOMPARE(first, (WebdavAccess{"http://127.0.0.1:1/", "bakery.example", "fresh-1"}));
    QVERIFY(!awaitTask(WebsiteService::fetchWebdavAccess("1")).hasToken());
    QCOMPARE(awaitTask(WebsiteService::fetchWebdavAccess("3")).token, QString());
    QCOMPARE(awaitTask(WebsiteService::fetchWebdavAccess("3", true)).token, QString("fresh-2"));
    QCOMPARE(api.site("3").token, QString("fresh-2"));

    QCOMPARE(outcome(WebsiteService::fetchWebdavAccess("2")),
             QString("ApiException: needs_domain"));
    QCOMPARE(awaitTask(WebsiteService::updateFreeSubdomain("q.example", "1")),
             QString("bakery.q.example"));
    QCOMPARE(api.requests("webdav_access").size(), 5);
    QVERIFY(_env->console.isEmpty());
}

void TestWebsiteService::networkFailurePropagates() {
    _backend->on("POST", webdavAccessRoute, FakeReply::closeWithoutReply());
    const QString result = outcome(WebsiteService::fetchWebdavAccess("1"));
    QVERIFY2(result.startsWith("other: "), qPrintable(result));
}

QTEST_GUILESS_MAIN(TestWebsiteService)
#include "tst_website_service.moc"
