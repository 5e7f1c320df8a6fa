// The drive browser over a scripted WebDAV server: listings that overlap, end out of order,
// fail or never answer, and the quota in the strip.
#include "core/registry.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/scripted_http_server.h"
#include "support/test_env.h"
#include "workspace/screens/drive_items_model.h"
#include "workspace/screens/drovi_dashboard_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// A depth-1 answer for `folder` holding `files`; the folder's own entry carries `usedBytes`.
QByteArray listing(const QString& folder, const QStringList& files, qint64 usedBytes = -1) {
    QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
    body += "<D:response><D:href>" + folder.toUtf8() +
            "</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>";
    if (usedBytes >= 0) {
        body += "<D:quota-used-bytes>" + QByteArray::number(usedBytes) + "</D:quota-used-bytes>";
    }
    body += "</D:prop></D:propstat></D:response>";
    for (const QString& name : files) {
        body += "<D:response><D:href>" + (folder + name).toUtf8() +
                "</D:href><D:propstat><D:prop><D:resourcetype/><D:getcontentlength>1000"
                "</D:getcontentlength></D:prop></D:propstat></D:response>";
    }
    body += "</D:multistatus>";
    return ScriptedHttpServer::response(207, body, {{"Content-Type", "application/xml"}});
}

struct Races {
    Races() : api(backend) {
        backend.useAsHosts();
        QVERIFY(server.listen());
        server.reply(207);
        QVERIFY(awaitTask(WebDAVService::instance().connect(server.url(), "U", "P", "Shop", "p")));
    }
    ~Races() { WebDAVService::resetInstance(); }
    // Opens the screen and waits until its first listing has reached the server, which answers
    // it by `first`.
    void open(ScriptedHttpServer::Script first) {
        server.setScript(std::move(first));
        page = new DroviDashboardPage(0);
        screen.show(page);
        arrived();
    }
    // Waits until one more listing request has reached the server.
    void arrived() {
        ++_seen;
        QTRY_COMPARE(listings(), _seen);
    }
    qsizetype listings() const {
        return std::count_if(server.requests.cbegin(), server.requests.cend(), [](const auto& r) {
            return r.method == "PROPFIND" && r.headers.value("depth") == "1";
        });
    }
    QStringList names() const {
        QStringList list;
        for (const WebDAVItem& item : page->items) {
            list.append(item.name);
        }
        return list;
    }

    TestEnv env;
    FakeBackend backend;
    FakeDroviApi api;
    ScriptedHttpServer server;
    ScreenWindow screen;
    QPointer<DroviDashboardPage> page;

private:
    qsizetype _seen = 0;
};

WebDAVItem folderItem(const QString& path) {
    WebDAVItem item;
    item.name = path.section(u'/', -2, -2);
    item.path = path;
    item.isCollection = true;
    return item;
}
} // namespace

class TestDriveListingRaces : public QObject {
    Q_OBJECT
private slots:
    void olderFolderEndingLateIsDropped() {
        Races r;
        r.open({listing("/", {"old.txt"}), 700ms});
        QVERIFY(r.page->loading);
        // A folder opened while the root listing runs, answered at once.
        r.server.setScript({listing("/sub/", {"new.txt"})});
        r.page->_openItem(folderItem("/sub/"));
        QTRY_VERIFY(!r.page->loading);
        QCOMPARE(r.names(), QStringList{"new.txt"});
        // The root's answer arrives later and changes nothing.
        QTest::qWait(1000);
        QCOMPARE(r.page->currentPath, QStringLiteral("/sub/"));
        QCOMPARE(r.names(), QStringList{"new.txt"});
        QCOMPARE(r.page->model()->rowCount(), 1);
        QVERIFY(!r.page->loading);
    }

    void spinnerStaysWhileTheLatestRuns() {
        Races r;
        r.open({listing("/", {"first.txt"}), 300ms});
        r.server.setScript({listing("/", {"second.txt"}), 2000ms});
        r.page->_loadDriveItems(); // the refresh button during the first listing
        r.arrived();
        QTest::qWait(900); // the first has ended by now
        QVERIFY(r.page->loading);
        QVERIFY(r.names().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!r.page->loading, 5000);
        QCOMPARE(r.names(), QStringList{"second.txt"});
    }

    void silentServerLeavesTheScreenUsable() {
        Races r;
        r.open({listing("/", {"a.txt"})});
        QTRY_VERIFY(!r.page->loading);
        ScriptedHttpServer::Script silent;
        silent.silent = true;
        r.server.setScript(silent);
        r.page->_loadDriveItems();
        r.arrived();
        QVERIFY(r.page->loading);
        QCOMPARE(r.names(), QStringList{"a.txt"});
        // The listing never ends, yet a jump home lists again and settles.
        r.server.setScript({listing("/sub/", {"b.txt"})});
        r.page->_openItem(folderItem("/sub/"));
        QTRY_VERIFY(!r.page->loading);
        QCOMPARE(r.names(), QStringList{"b.txt"});
    }

    void failedListing_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused")
            << ScriptedHttpServer::response(401)
            << "Failed to read drive: The Cloud Drive token is no longer valid.";
        QTest::newRow("server error")
            << ScriptedHttpServer::response(500) << "Failed to read drive: Server answered 500.";
        QTest::newRow("not xml") << ScriptedHttpServer::response(207, "<D:multistatus",
                                                                 {{"Content-Type", "text/xml"}})
                                 << "";
    }
    void failedListing() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        Races r;
        r.open({listing("/", {"kept.txt"})});
        QTRY_VERIFY(!r.page->loading);
        r.server.setScript({reply});
        r.page->_loadDriveItems();
        QTRY_VERIFY(!r.page->loading);
        QVERIFY(r.screen.snack().startsWith("Failed to read drive: "));
        if (!message.isEmpty()) {
            QCOMPARE(r.screen.snack(), message);
        }
        QCOMPARE(r.names(), QStringList{"kept.txt"});
    }

    void failureInAnotherFolderClearsItsRows() {
        Races r;
        r.open({listing("/", {"root.txt"})});
        QTRY_VERIFY(!r.page->loading);
        r.server.setScript({ScriptedHttpServer::response(500)});
        r.page->_openItem(folderItem("/sub/"));
        QTRY_VERIFY(!r.page->loading);
        QCOMPARE(r.screen.snack(), QStringLiteral("Failed to read drive: Server answered 500."));
        // The root's rows never stand under /sub/.
        QVERIFY(r.names().isEmpty());
        QCOMPARE(r.page->findChild<QLabel*>("itemCount")->text(), QStringLiteral("0 items"));
    }

    void quotaFillsTheStripAndWarns() {
        Races r;
        // One answer serves the listing and the quota request alike.
        r.open({listing("/", {"a.txt", "b.txt"}, 94371840)});
        QTRY_VERIFY(r.page->quota);
        QCOMPARE(r.page->quota->usedBytes, qint64(94371840));
        QTRY_COMPARE(r.page->findChild<QLabel*>("stripUsage")->text(),
                     QStringLiteral("90.0 MB / 100.0 MB"));
        QVERIFY(r.page->findChild<QProgressBar*>("stripBar")->property("warning").toBool());
        QCOMPARE(r.page->findChild<QProgressBar*>("stripBar")->value(), 900);
        QCOMPARE(r.page->findChild<QLabel*>("stripPlan")->palette().color(QPalette::WindowText),
                 QColor(0xDC, 0x26, 0x26));
        // A quota that cannot be had falls back to the folder's own sum.
        r.server.setScript({ScriptedHttpServer::response(404)});
        awaitTask(r.page->_refreshPlanAndQuota());
        QVERIFY(!r.page->quota);
        QCOMPARE(r.page->findChild<QLabel*>("stripUsage")->text(),
                 QStringLiteral("2.0 KB / 100.0 MB"));
        QVERIFY(!r.page->findChild<QProgressBar*>("stripBar")->property("warning").toBool());
    }

    void planAndQuotaWaitForTheFirstListing() {
        Races r;
        r.open({listing("/", {"a.txt"}), 500ms});
        QTest::qWait(250);
        QVERIFY(r.backend.requests("POST", FakeDroviApi::route("planStatus")).isEmpty());
        QTRY_COMPARE(r.backend.requests("POST", FakeDroviApi::route("planStatus")).size(), 1);
        QVERIFY(!r.page->loading);
    }
};

QTEST_MAIN(TestDriveListingRaces)
#include "tst_drive_listing_races.moc"
