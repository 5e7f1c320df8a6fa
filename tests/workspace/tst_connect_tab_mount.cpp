#include "core/registry.h"
#include "core/ui/dialogs.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_connect_tab.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QString site = QStringLiteral("bottega.quelta.example");

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const bool written = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    return written;
}

bool waitForContent(const QString& path, const QByteArray& bytes) {
    QDeadlineTimer deadline(30s);
    while (readFile(path) != bytes && !deadline.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    return readFile(path) == bytes;
}
} // namespace

// A token rotation or a move to another free domain while the site is mounted, with the real
// rclone mount over FUSE: what was written through the mount before reaches the server, and
// the mount goes on working with the new credentials and name.
class TestConnectTabMount : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aRotationKeepsTheMountWorking();
    void aMoveKeepsTheMountWorking();
    void aSilentBackendLeavesTheMountWorking_data();
    void aSilentBackendLeavesTheMountWorking();

private:
    // Clicks the tab's `button` and confirms with `answer`.
    void confirmAction(QPushButton* button, const QString& answer);
    QPushButton* chip(const QString& domain) const;

    QTemporaryDir _root;
    std::unique_ptr<TestEnv> _env;
    LinuxMountTools::Options _options;
    std::unique_ptr<FakeBackend> _backend;
    std::unique_ptr<FakeSiteApi> _api;
    std::unique_ptr<WebDavServer> _drive;
    std::unique_ptr<ScreenWindow> _window;
    DroviConnectTab* _tab = nullptr;
};

void TestConnectTabMount::init() {
    if (!QFileInfo::exists("/dev/fuse") ||
        QStandardPaths::findExecutable("fusermount3").isEmpty()) {
        QSKIP("no /dev/fuse or fusermount3 on this machine: the real mount cannot run");
    }
    _env = std::make_unique<TestEnv>();
    _options = LinuxMountTools::Options::defaults();
    _options.supportDir = _root.filePath("config/Quelta Drovi");
    _options.mountFolders = {_root.filePath("home/Quelta Drovi")};
    Registry::instance().setMountTools(std::make_unique<LinuxMountTools>(_options));
    _backend = std::make_unique<FakeBackend>();
    _backend->useAsApiHost();
    _api = std::make_unique<FakeSiteApi>(*_backend);
    WebDAVService::resetInstance();

    _drive = std::make_unique<WebDavServer>(site, QStringLiteral("dummy-old-token-1234"),
                                            _root.filePath("drive"));
    QDir().mkpath(_root.filePath("drive"));
    QVERIFY2(_drive->start(), qPrintable(_drive->errorString()));
    _api->onDriveChange([this](const FakeSiteApi::Site& changed) {
        // The old credentials stop at once; the drive answers only to the new ones.
        _drive = std::make_unique<WebDavServer>(
            *changed.domain,
            changed.token.isEmpty() ? QStringLiteral("not-issued-yet") : changed.token,
            _root.filePath("drive"));
        return _drive->start() ? _drive->url() : QString();
    });
    _api->addSite({"501", "Bottega", site, _drive->url(), QStringLiteral("dummy-old-token-1234")});
    _api->queueTokens({QStringLiteral("dummy-new-token-5678")});
    awaitTask(_env->secure().write(CloudDriveService::tokenKey("501"),
                                   QStringLiteral("dummy-old-token-1234")));
    awaitTask(CloudDriveService::connect(QStringLiteral("Bottega"), QStringLiteral("501")));
    const WebDAVService& drive = WebDAVService::instance();
    awaitTask(DesktopMountService::instance().mountSite(
        {"501", *drive.host(), *drive.username(), *drive.token()}));
    QVERIFY(DesktopMountService::instance().isMountedPage("501"));

    _window = std::make_unique<ScreenWindow>(false, QSize(900, 1400));
    _tab = new DroviConnectTab;
    _window->show(_tab);
}

void TestConnectTabMount::cleanup() {
    _window.reset();
    auto& mounts = DesktopMountService::instance();
    try {
        awaitTask(mounts.unmountAll());
        awaitTask(mounts._awaitStopped());
    } catch (...) {
    }
    for (const QString& folder : _options.mountFolders) {
        QProcess::execute("fusermount3", {"-u", "-z", folder});
    }
    _drive.reset();
    _api.reset();
    _backend.reset();
    WebDAVService::resetInstance();
    _env.reset();
}

void TestConnectTabMount::confirmAction(QPushButton* button, const QString& answer) {
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(_window->dialog());
    QPushButton* action = ScreenWindow::action(_window->dialog(), answer);
    QVERIFY(action);
    QTest::mouseClick(action, Qt::LeftButton);
}

QPushButton* TestConnectTabMount::chip(const QString& domain) const {
    for (QPushButton* c : _tab->findChildren<QPushButton*>("domainChip")) {
        if (c->property("domain").toString() == domain) {
            return c;
        }
    }
    return nullptr;
}

void TestConnectTabMount::aRotationKeepsTheMountWorking() {
    auto& mounts = DesktopMountService::instance();
    const QString local = *mounts.localPathFor("501");
    QVERIFY(writeFile(local + "/before.txt", "written before the rotation"));

    confirmAction(_tab->findChild<QPushButton*>("generateToken"), QStringLiteral("Generate"));
    QTRY_VERIFY_WITH_TIMEOUT(_window->snack() == QStringLiteral("New token generated"), 60000);

    QCOMPARE(readFile(_drive->filePath("before.txt")), QByteArray("written before the rotation"));
    QCOMPARE(mounts.mounted().value(0).token, QStringLiteral("dummy-new-token-5678"));
    QVERIFY(writeFile(*mounts.localPathFor("501") + "/after.txt", "written after the rotation"));
    QVERIFY(waitForContent(_drive->filePath("after.txt"), "written after the rotation"));
}

void TestConnectTabMount::aMoveKeepsTheMountWorking() {
    auto& mounts = DesktopMountService::instance();
    QVERIFY(writeFile(*mounts.localPathFor("501") + "/before.txt", "written before the move"));

    confirmAction(chip(QStringLiteral("queltasite.example")), QStringLiteral("Move"));
    QTRY_VERIFY_WITH_TIMEOUT(!_window->snack().isEmpty(), 60000);
    QCOMPARE(_window->snack(), QStringLiteral("Site moved to bottega.queltasite.example"));

    QCOMPARE(readFile(_drive->filePath("before.txt")), QByteArray("written before the move"));
    const DriveCredentials mounted = mounts.mounted().value(0);
    QCOMPARE(mounted.username, QStringLiteral("bottega.queltasite.example"));
    QCOMPARE(mounted.token, QStringLiteral("dummy-new-token-5678"));
    const QString local = *mounts.localPathFor("501");
    QVERIFY2(local.endsWith(QStringLiteral("/bottega.queltasite.example")), qPrintable(local));
    QCOMPARE(readFile(local + "/before.txt"), QByteArray("written before the move"));
    QVERIFY(writeFile(local + "/after.txt", "written after the move"));
    QVERIFY(waitForContent(_drive->filePath("after.txt"), "written after the move"));
}

void TestConnectTabMount::aSilentBackendLeavesTheMountWorking_data() {
    QTest::addColumn<QString>("method"); // the site API call that never answers
    QTest::addColumn<bool>("move");      // else a rotation
    QTest::newRow("move") << "update_domain" << true;
    QTest::newRow("rotation") << "webdav_access" << false;
}

void TestConnectTabMount::aSilentBackendLeavesTheMountWorking() {
    QFETCH(QString, method);
    QFETCH(bool, move);
    auto& mounts = DesktopMountService::instance();
    const QString local = *mounts.localPathFor("501");
    QVERIFY(writeFile(local + "/before.txt", "written before the call"));
    _backend->on("POST", FakeSiteApi::route(method), FakeReply::neverAnswer());
    // The envelope's 30-second bound, scaled to 6 s; the mount's own bounds scale with it.
    Registry::instance().setTimeScale(0.2);
    if (move) {
        confirmAction(chip(QStringLiteral("queltasite.example")), QStringLiteral("Move"));
    } else {
        confirmAction(_tab->findChild<QPushButton*>("generateToken"), QStringLiteral("Generate"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_window->snack().isEmpty(), 60000);
    QCOMPARE(_window->snack(), QStringLiteral("The request timed out after 30 seconds"));
    QVERIFY(!_tab->rotating() && !_tab->changingDomain());

    // What was written went up; the mount runs on as before, and takes new writes.
    QCOMPARE(readFile(_drive->filePath("before.txt")), QByteArray("written before the call"));
    QVERIFY(mounts.isMountedPage("501"));
    const DriveCredentials mounted = mounts.mounted().value(0);
    QCOMPARE(mounted.username, site);
    QCOMPARE(mounted.token, QStringLiteral("dummy-old-token-1234"));
    QCOMPARE(*mounts.localPathFor("501"), local);
    QCOMPARE(readFile(local + "/before.txt"), QByteArray("written before the call"));
    QVERIFY(writeFile(local + "/after.txt", "written after the silence"));
    QVERIFY(waitForContent(_drive->filePath("after.txt"), "written after the silence"));
}

QTEST_MAIN(TestConnectTabMount)
#include "tst_connect_tab_mount.moc"
