// The drive browser over scripted WebDAV servers: listings that overlap, end out of order,
// fail or never answer, the quota in the strip, a switch to another site while answers of the
// first are still under way, writes that run side by side, and a download that never answers.
#include "core/registry.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "drive/webdav_service.h"
#include "platform/file_picker.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/scripted_http_server.h"
#include "support/test_env.h"
#include "workspace/screens/drive_items_model.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/drovi_drive_connect_page.h"
#include "workspace/screens/elided_label.h"

#include <QLabel>
#include <QLineEdit>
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
    // From now on the server takes every request and never answers.
    void goSilent() {
        ScriptedHttpServer::Script silent;
        silent.silent = true;
        server.setScript(silent);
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
        for (const WebDAVItem& item : page->items()) {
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

// The file dialog's part: the same picked file every time.
class PickedBytes : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget*) override {
        co_return PickedFile{"up.txt", QByteArray("uploaded"), QString()};
    }
};

qsizetype requestsOf(const ScriptedHttpServer& server, const QByteArray& method) {
    return std::count_if(server.requests.cbegin(), server.requests.cend(),
                         [&method](const auto& r) { return r.method == method; });
}

// The site list pushed over the screen connects `other` as the site "Other" and closes
// with `result`; `first` answers from then on.
void switchTo(Races& r, ScriptedHttpServer& other, bool result, ScriptedHttpServer::Script first) {
    r.page->switchDrive();
    QTRY_VERIFY(qobject_cast<DroviDriveConnectPage*>(r.screen.navigator()->top()));
    other.reply(207);
    QVERIFY(awaitTask(WebDAVService::instance().connect(other.url(), "U2", "P2", "Other", "q")));
    other.setScript(std::move(first));
    QVERIFY(r.screen.navigator()->pop(result));
}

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
        QVERIFY(r.page->loading());
        // A folder opened while the root listing runs, answered at once.
        r.server.setScript({listing("/sub/", {"new.txt"})});
        r.page->openItem(folderItem("/sub/"));
        QTRY_VERIFY(!r.page->loading());
        QCOMPARE(r.names(), QStringList{"new.txt"});
        // The root's answer arrives later and changes nothing.
        QTest::qWait(1000);
        QCOMPARE(r.page->currentPath(), QStringLiteral("/sub/"));
        QCOMPARE(r.names(), QStringList{"new.txt"});
        QCOMPARE(r.page->model()->rowCount(), 1);
        QVERIFY(!r.page->loading());
    }

    void spinnerStaysWhileTheLatestRuns() {
        Races r;
        r.open({listing("/", {"first.txt"}), 300ms});
        r.server.setScript({listing("/", {"second.txt"}), 2000ms});
        r.page->loadDriveItems(); // the refresh button during the first listing
        r.arrived();
        QTest::qWait(900); // the first has ended by now
        QVERIFY(r.page->loading());
        QVERIFY(r.names().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!r.page->loading(), 5000);
        QCOMPARE(r.names(), QStringList{"second.txt"});
    }

    void silentServerLeavesTheScreenUsable() {
        Races r;
        r.open({listing("/", {"a.txt"})});
        QTRY_VERIFY(!r.page->loading());
        r.goSilent();
        r.page->loadDriveItems();
        r.arrived();
        QVERIFY(r.page->loading());
        QCOMPARE(r.names(), QStringList{"a.txt"});
        // The listing never ends, yet a jump home lists again and settles.
        r.server.setScript({listing("/sub/", {"b.txt"})});
        r.page->openItem(folderItem("/sub/"));
        QTRY_VERIFY(!r.page->loading());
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
        QTRY_VERIFY(!r.page->loading());
        r.server.setScript({reply});
        r.page->loadDriveItems();
        QTRY_VERIFY(!r.page->loading());
        QVERIFY(r.screen.snack().startsWith("Failed to read drive: "));
        if (!message.isEmpty()) {
            QCOMPARE(r.screen.snack(), message);
        }
        QCOMPARE(r.names(), QStringList{"kept.txt"});
    }

    void failureInAnotherFolderClearsItsRows() {
        Races r;
        r.open({listing("/", {"root.txt"})});
        QTRY_VERIFY(!r.page->loading());
        r.server.setScript({ScriptedHttpServer::response(500)});
        r.page->openItem(folderItem("/sub/"));
        QTRY_VERIFY(!r.page->loading());
        QCOMPARE(r.screen.snack(), QStringLiteral("Failed to read drive: Server answered 500."));
        // The root's rows never stand under /sub/.
        QVERIFY(r.names().isEmpty());
        QCOMPARE(r.page->findChild<QLabel*>("itemCount")->text(), QStringLiteral("0 items"));
    }

    void quotaFillsTheStripAndWarns() {
        Races r;
        // One answer serves the listing and the quota request alike.
        r.open({listing("/", {"a.txt", "b.txt"}, 94371840)});
        QTRY_VERIFY(r.page->quota());
        QCOMPARE(r.page->quota()->usedBytes, qint64(94371840));
        QTRY_COMPARE(r.page->findChild<QLabel*>("stripUsage")->text(),
                     QStringLiteral("90.0 MB / 100.0 MB"));
        QVERIFY(r.page->findChild<QProgressBar*>("stripBar")->property("warning").toBool());
        QCOMPARE(r.page->findChild<QProgressBar*>("stripBar")->value(), 900);
        QCOMPARE(r.page->findChild<QLabel*>("stripPlan")->palette().color(QPalette::WindowText),
                 QColor(0xDC, 0x26, 0x26));
        // A quota that cannot be had falls back to the folder's own sum.
        r.server.setScript({ScriptedHttpServer::response(404)});
        awaitTask(r.page->refreshPlanAndQuota());
        QVERIFY(!r.page->quota());
        QCOMPARE(r.page->findChild<QLabel*>("stripUsage")->text(),
                 QStringLiteral("2.0 KB / 100.0 MB"));
        QVERIFY(!r.page->findChild<QProgressBar*>("stripBar")->property("warning").toBool());
    }

    void switchedSiteNeverShowsTheOldRows_data() {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("site chosen") << true;
        QTest::newRow("list left with back") << false;
    }
    void switchedSiteNeverShowsTheOldRows() {
        QFETCH(bool, chosen);
        Races r;
        r.open({listing("/", {"only-on-site-a.txt"}, 1234)});
        QTRY_VERIFY(!r.page->loading());
        QTRY_VERIFY(r.page->quota());
        ScriptedHttpServer other;
        QVERIFY(other.listen());
        switchTo(r, other, chosen, {ScriptedHttpServer::response(500)});
        QTRY_VERIFY(requestsOf(other, "PROPFIND") >= 2); // the probe and the listing
        QTRY_VERIFY(!r.page->loading());
        QCOMPARE(r.screen.snack(), QStringLiteral("Failed to read drive: Server answered 500."));
        QCOMPARE(r.page->findChild<ElidedLabel*>("dashboardSite")->text(), QStringLiteral("Other"));
        // Nothing of the first site stands under the second one's title.
        QVERIFY(r.names().isEmpty());
        QCOMPARE(r.page->model()->rowCount(), 0);
        QVERIFY(!r.page->quota());
        QCOMPARE(r.page->findChild<QLabel*>("itemCount")->text(), QStringLiteral("0 items"));
        QCOMPARE(requestsOf(other, "DELETE"), 0);
    }

    void lateQuotaOfTheOldSiteIsDropped() {
        Races r;
        r.open({listing("/", {"a.txt"}, 2000)});
        QTRY_VERIFY(r.page->quota());
        // The first site's quota answers late: after the switch has shown the second's.
        r.server.setScript({listing("/", {"a.txt"}, 900000000), 1500ms});
        QCoro::Task<void> late = r.page->refreshPlanAndQuota();
        QTRY_VERIFY(std::any_of(r.server.requests.cbegin(), r.server.requests.cend(),
                                [](const auto& q) { return q.headers.value("depth") == "0"; }));
        ScriptedHttpServer other;
        QVERIFY(other.listen());
        switchTo(r, other, true, {listing("/", {"b.txt"}, 50 * 1024 * 1024)});
        QTRY_VERIFY(r.page->quota() && r.page->quota()->usedBytes == 50 * 1024 * 1024);
        awaitTask(std::move(late));
        QCOMPARE(r.page->quota()->usedBytes, qint64(50 * 1024 * 1024));
        QCOMPARE(r.page->findChild<QLabel*>("stripUsage")->text(),
                 QStringLiteral("50.0 MB / 100.0 MB"));
        QCOMPARE(r.names(), QStringList{"b.txt"});
    }

    void writesOfAnUnmountedSiteDoNotWaitForEachOther() {
        Races r;
        Registry::instance().setFilePicker(std::make_unique<PickedBytes>());
        r.open({listing("/", {"a.txt"})});
        QTRY_VERIFY(!r.page->loading());
        // An upload whose PUT is never answered.
        r.goSilent();
        r.page->pickAndUploadFile();
        QTRY_COMPARE(requestsOf(r.server, "PUT"), 1);
        // A new folder meanwhile goes to the server at once.
        r.server.setScript({ScriptedHttpServer::response(201)});
        r.page->createFolder();
        QTRY_VERIFY(r.screen.dialog());
        AppDialog* dialog = r.screen.dialog();
        QTest::keyClicks(dialog->findChild<QLineEdit*>("folderName"), "made");
        QTest::mouseClick(ScreenWindow::action(dialog, "Create"), Qt::LeftButton);
        QTRY_COMPARE(requestsOf(r.server, "MKCOL"), 1);
        QCOMPARE(requestsOf(r.server, "PUT"), 1);
    }

    void downloadThatNeverAnswersLetsGo_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("snack");
        QTest::newRow("Escape") << "escape"
                                << "";
        QTest::newRow("back button of the mouse") << "back"
                                                  << "";
        QTest::newRow("Cancel") << "cancel"
                                << "";
        QTest::newRow("a minute without a byte")
            << "wait"
            << "Download failed: the server sent nothing for 60 seconds";
    }
    void downloadThatNeverAnswersLetsGo() {
        QFETCH(QString, how);
        QFETCH(QString, snack);
        Races r;
        r.open({listing("/", {"a.txt"})});
        QTRY_VERIFY(!r.page->loading());
        r.goSilent();
        if (how == "wait") {
            Registry::instance().setTimeScale(0.01);
        }
        WebDAVItem file;
        file.name = "a.txt";
        file.path = "/a.txt";
        file.size = 1000;
        r.page->openItem(file);
        QTRY_VERIFY(r.screen.dialog());
        AppDialog* progress = r.screen.dialog();
        QCOMPARE(progress->objectName(), QStringLiteral("downloadProgress"));
        // The file's first request (its version, then its content) has reached the server.
        QTRY_VERIFY(std::any_of(r.server.requests.cbegin(), r.server.requests.cend(),
                                [](const auto& q) { return q.target.endsWith("/a.txt"); }));
        if (how == "escape") {
            QTest::keyClick(progress, Qt::Key_Escape);
        } else if (how == "back") {
            QTest::mouseClick(progress, Qt::BackButton);
        } else if (how == "cancel") {
            QPushButton* cancel = ScreenWindow::action(progress, "Cancel");
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!r.screen.dialog(), 5000);
        if (!snack.isEmpty()) {
            QTRY_COMPARE(r.screen.snack(), snack);
        }
        // The screen answers again; a dismissed download says nothing and opens nothing.
        r.server.setScript({listing("/sub/", {"b.txt"})});
        r.page->openItem(folderItem("/sub/"));
        QTRY_COMPARE(r.names(), QStringList{"b.txt"});
        QVERIFY(!r.page->editor());
        if (snack.isEmpty()) {
            QCOMPARE(r.screen.snack(), QString());
        }
    }

    void planAndQuotaWaitForTheFirstListing() {
        Races r;
        r.open({listing("/", {"a.txt"}), 500ms});
        QTest::qWait(250);
        QVERIFY(r.backend.requests("POST", FakeDroviApi::route("planStatus")).isEmpty());
        QTRY_COMPARE(r.backend.requests("POST", FakeDroviApi::route("planStatus")).size(), 1);
        QVERIFY(!r.page->loading());
    }
};

QTEST_MAIN(TestDriveListingRaces)
#include "tst_drive_listing_races.moc"
