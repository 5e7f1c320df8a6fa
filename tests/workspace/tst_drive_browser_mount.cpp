// The drive browser and a real FUSE mount of the same site: what the browser writes shows in
// the mounted folder at once, although the mount caches folders and files for long.
#include "core/registry.h"
#include "core/ui/app_button.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "platform/file_picker.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"
#include "support/dav_proxy.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "support/tracked_temp_dir.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/drovi_drive_connect_page.h"
#include "workspace/screens/file_editor_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using TestFiles::readFile;

class OneFilePicker : public FilePicker {
public:
    explicit OneFilePicker(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget*) override {
        co_return PickedFile{QFileInfo(_path).fileName(), std::nullopt, _path};
    }

private:
    QString _path;
};

// The site mounted and open in the browser; with another site, both mounted together and the
// browser's requests to the first passing a proxy that can hold them back. Whatever happens, no
// rclone and no mount stay.
struct MountedBrowser {
    MountedBrowser() : api(backend) {
        backend.useAsHosts();
        options = LinuxMountTools::Options::defaults();
        options.supportDir = root.filePath("support");
        options.mountFolders = {root.filePath("Quelta Drovi")};
        Registry::instance().setMountTools(std::make_unique<LinuxMountTools>(options));
    }
    ~MountedBrowser() {
        try {
            awaitTask(DesktopMountService::instance().unmountAll());
            awaitTask(DesktopMountService::instance().awaitStopped());
        } catch (...) {
        }
        MountTable::clear(options.supportDir + "/rclone.conf", options.mountFolders);
        WebDAVService::resetInstance();
    }
    bool start(bool withOther = false) {
        if (!TestFiles::writeFile(server.filePath("index.html"), "<h1>Old</h1>\r\n") ||
            !TestFiles::writeFile(server.filePath("old.txt"), "gone soon\n") || !server.start()) {
            return false;
        }
        QList<DriveCredentials> sites{
            DriveCredentials{"site-1", server.url(), server.user(), server.password()}};
        QString browsed = server.url();
        if (withOther) {
            proxy = std::make_unique<DavProxy>(server.url(), DavProxy::Form{});
            if (!TestFiles::writeFile(other.filePath("other.txt"), "the other site\n") ||
                !other.start() || !proxy->listen()) {
                return false;
            }
            sites.append(DriveCredentials{"site-2", other.url(), other.user(), other.password()});
            browsed = proxy->url();
        }
        awaitTask(DesktopMountService::instance().mountSites(sites));
        local = DesktopMountService::instance().localPathFor("site-1").value_or(QString());
        if (local.isEmpty() || !awaitTask(WebDAVService::instance().connect(
                                   browsed, server.user(), server.password(), "Shop", "site-1"))) {
            return false;
        }
        page = new DroviDashboardPage(0);
        screen.show(page);
        return true;
    }

    // The site list pushed over the browser connects the other site; the browser then shows it.
    void showOther() {
        page->switchDrive();
        QTRY_VERIFY(qobject_cast<DroviDriveConnectPage*>(screen.navigator()->top()));
        QVERIFY(awaitTask(WebDAVService::instance().connect(other.url(), other.user(),
                                                            other.password(), "Other", "site-2")));
        QVERIFY(screen.navigator()->pop(true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && item("other.txt").name == "other.txt", 10000);
    }

    // Opens index.html in the editor, types `lines` (each ended by Return) at the start or in
    // place of everything, and saves.
    void saveInEditor(const QStringList& lines, bool replaceAll) {
        typeAndSave(lines, replaceAll);
        QTRY_VERIFY_WITH_TIMEOUT(!page->editor(), 10000);
    }
    // The same, without waiting for the save to end.
    void typeAndSave(const QStringList& lines, bool replaceAll) {
        page->openItem(item("index.html"));
        QTRY_VERIFY_WITH_TIMEOUT(page->editor() && page->editor()->isVisible(), 10000);
        FileEditorDialog* editor = page->editor();
        if (replaceAll) {
            QTest::keyClick(editor->field(), Qt::Key_A, Qt::ControlModifier);
        }
        for (const QString& line : lines) {
            QTest::keyClicks(editor->field(), line);
            QTest::keyClick(editor->field(), Qt::Key_Return);
        }
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    }

    WebDAVItem item(const QString& name) const {
        for (const WebDAVItem& entry : page->items()) {
            if (entry.name == name) {
                return entry;
            }
        }
        return {};
    }

    TrackedTempDir root;
    TestEnv env;
    FakeBackend backend;
    FakeDroviApi api;
    LinuxMountTools::Options options;
    WebDavServer server{"shop.example", "tok-shop"};
    WebDavServer other{"other.example", "tok-other"};
    std::unique_ptr<DavProxy> proxy;
    ScreenWindow screen;
    QString local;
    QPointer<DroviDashboardPage> page;
};
} // namespace

class TestDriveBrowserMount : public QObject {
    Q_OBJECT
private slots:
    void inAppWritesShowInTheMountedFolder() {
        SKIP_WITHOUT_FUSE();
        MountedBrowser m;
        QVERIFY(m.start());
        QTRY_VERIFY_WITH_TIMEOUT(!m.page->loading(), 20000);
        // The mount has read the folder and the file once, and keeps them.
        QCOMPARE(readFile(m.local + "/index.html"), QByteArray("<h1>Old</h1>\r\n"));
        QCOMPARE(QDir(m.local).entryList(QDir::Files), (QStringList{"index.html", "old.txt"}));

        // Save in the editor.
        m.saveInEditor({"<p>New</p>"}, false);
        QCOMPARE(readFile(m.server.filePath("index.html")),
                 QByteArray("<p>New</p>\r\n<h1>Old</h1>\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m.local + "/index.html"),
                                  QByteArray("<p>New</p>\r\n<h1>Old</h1>\r\n"), 10000);

        // Saved again at the same size, which the mount cannot tell from its copy by the size.
        m.saveInEditor({"<p>Now</p>", "<h1>Old</h1>"}, true);
        QCOMPARE(readFile(m.server.filePath("index.html")),
                 QByteArray("<p>Now</p>\r\n<h1>Old</h1>\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m.local + "/index.html"),
                                  QByteArray("<p>Now</p>\r\n<h1>Old</h1>\r\n"), 10000);

        // Upload, new folder and delete.
        QTemporaryDir computer;
        QVERIFY(TestFiles::writeFile(computer.filePath("logo.svg"), "<svg/>"));
        Registry::instance().setFilePicker(
            std::make_unique<OneFilePicker>(computer.filePath("logo.svg")));
        awaitTask(m.page->pickAndUploadFile());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m.local + "/logo.svg"), QByteArray("<svg/>"), 10000);
        m.page->createFolder();
        QTRY_VERIFY(m.screen.dialog());
        QTest::keyClicks(m.screen.dialog()->findChild<QLineEdit*>("folderName"), "img");
        QTest::mouseClick(ScreenWindow::action(m.screen.dialog(), "Create"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m.local + "/img").isDir(), 10000);
        QTRY_VERIFY(!m.page->loading());
        m.page->deleteItem(m.item("old.txt"));
        QTRY_VERIFY(m.screen.dialog());
        QTest::mouseClick(ScreenWindow::action(m.screen.dialog(), "Delete"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m.page->loading() && !QFileInfo::exists(m.server.filePath("old.txt")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m.local + "/old.txt"), 10000);
    }

    // An agent writes through the mount while the file is open in the editor; the save comes
    // before rclone has sent that change. The change goes first and the editor asks.
    void saveRightAfterAnAgentsWriteAsks() {
        SKIP_WITHOUT_FUSE();
        MountedBrowser m;
        QVERIFY(m.start());
        QTRY_VERIFY_WITH_TIMEOUT(!m.page->loading(), 20000);
        m.page->openItem(m.item("index.html"));
        QTRY_VERIFY_WITH_TIMEOUT(m.page->editor() && m.page->editor()->isVisible(), 10000);
        const QByteArray agents("<h1>The agent's page</h1>\n");
        QVERIFY(TestFiles::writeFile(m.local + "/index.html", agents));

        FileEditorDialog* editor = m.page->editor();
        QTest::keyClicks(editor->field(), "<p>Mine</p>");
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m.screen.dialog() && m.screen.dialog()->objectName() ==
                                                          QStringLiteral("fileChangedDialog"),
                                 30000);
        QCOMPARE(readFile(m.server.filePath("index.html")), agents);
        QTest::mouseClick(ScreenWindow::action(m.screen.dialog(), "Cancel"), Qt::LeftButton);
        // The editor stays open with what was typed.
        QTRY_VERIFY(m.page->editor() && !m.page->editor()->saving());
        QCOMPARE(m.page->editor()->text(), QStringLiteral("<p>Mine</p><h1>Old</h1>\n"));
        awaitTask(DesktopMountService::instance().unmountAll());
        QCOMPARE(readFile(m.server.filePath("index.html")), agents);
    }

    // A write to one site that is answered only once the browser shows another: the mount
    // still refreshes the site written to. The bytes keep their size, so the mount cannot tell
    // its copy from them without being told.
    void writeEndingOnAnotherSiteShowsInItsOwn_data() {
        QTest::addColumn<QString>("write");
        QTest::newRow("save in the editor") << "save";
        QTest::newRow("upload over the file") << "upload";
    }
    void writeEndingOnAnotherSiteShowsInItsOwn() {
        SKIP_WITHOUT_FUSE();
        QFETCH(QString, write);
        MountedBrowser m;
        QVERIFY(m.start(true));
        QTRY_VERIFY_WITH_TIMEOUT(!m.page->loading(), 20000);
        QCOMPARE(readFile(m.local + "/index.html"), QByteArray("<h1>Old</h1>\r\n"));
        const QByteArray written("<h1>New</h1>\r\n");

        m.proxy->holdRequests("PUT");
        QTemporaryDir computer;
        if (write == "save") {
            m.typeAndSave({"<h1>New</h1>"}, true);
        } else {
            QVERIFY(TestFiles::writeFile(computer.filePath("index.html"), written));
            Registry::instance().setFilePicker(
                std::make_unique<OneFilePicker>(computer.filePath("index.html")));
            m.page->pickAndUploadFile();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m.proxy->heldCount(), 1, 10000);
        m.showOther();
        m.proxy->releaseHeld();

        QTRY_COMPARE_WITH_TIMEOUT(readFile(m.server.filePath("index.html")), written, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m.page->editor(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m.local + "/index.html"), written, 20000);
        const QString otherLocal = *DesktopMountService::instance().localPathFor("site-2");
        QCOMPARE(QDir(otherLocal).entryList(QDir::Files), QStringList{"other.txt"});
    }
};

QTEST_MAIN(TestDriveBrowserMount)
#include "tst_drive_browser_mount.moc"
