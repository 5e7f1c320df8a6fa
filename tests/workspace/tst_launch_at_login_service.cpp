// Launch at login through the real autostart entry, without a window.
#include "core/registry.h"
#include "platform/launch_at_login.h"
#include "support/await_task.h"
#include "support/site_world.h"
#include "support/test_files.h"
#include "workspace/launch_at_login_service.h"

#include <QtTest>

class TestLaunchAtLoginService : public QObject {
    Q_OBJECT
private slots:
    void turnOnAndOff_data();
    void turnOnAndOff();
};

// Three set-ups are tried: an autostart folder that can be written, a plain file where that folder
// would go, and no launch-at-login facility at all.
void TestLaunchAtLoginService::turnOnAndOff_data() {
    QTest::addColumn<QString>("facility");
    // Whether the service reads it as on once turned on (none: it cannot tell), and whether
    // turning it on, then off, fails.
    QTest::addColumn<std::optional<bool>>("onceOn");
    QTest::addColumn<bool>("onFails");
    QTest::addColumn<bool>("offFails");
    QTest::newRow("writable autostart folder")
        << "writable" << std::optional(true) << false << false;
    // Nothing to remove, so turning it off succeeds.
    QTest::newRow("autostart folder taken by a file")
        << "unwritable" << std::optional(false) << true << false;
    QTest::newRow("no facility") << "none" << std::optional<bool>() << true << true;
}

void TestLaunchAtLoginService::turnOnAndOff() {
    QFETCH(QString, facility);
    QFETCH(std::optional<bool>, onceOn);
    QFETCH(bool, onFails);
    QFETCH(bool, offFails);
    SiteWorld world;
    if (facility == "unwritable") {
        // A file in place of the autostart folder keeps the entry from being written.
        QVERIFY(TestFiles::writeFile(world.root.filePath("xdg/autostart"), "not a folder"));
    } else if (facility == "none") {
        // With no facility registered, the service cannot tell whether launch at login is on and
        // cannot change it.
        Registry::instance().setLaunchAtLogin(nullptr);
    }
    // This is the state expected before any change and again after turning off: off, or unknown
    // when there is no facility.
    const std::optional<bool> off = facility == "none" ? std::nullopt : std::optional(false);
    QCOMPARE(awaitTask(LaunchAtLoginService::isEnabled()), off);

    // Turning on comes first, then off, so the off step also deals with whatever the on step left
    // behind.
    for (const bool on : {true, false}) {
        QString failure;
        try {
            awaitTask(LaunchAtLoginService::setEnabled(on));
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // A step counts as failed only when it threw, which shows as a non-empty error text.
        QCOMPARE(!failure.isEmpty(), on ? onFails : offFails);
        QCOMPARE(awaitTask(LaunchAtLoginService::isEnabled()), on ? onceOn : off);
        if (facility != "none") {
            // The entry exists only after a turn-on that succeeded, and turning off must remove
            // it.
            QCOMPARE(QFileInfo::exists(world.autostartEntry()), on && !onFails);
        }
    }
}

QTEST_GUILESS_MAIN(TestLaunchAtLoginService)
#include "tst_launch_at_login_service.moc"
