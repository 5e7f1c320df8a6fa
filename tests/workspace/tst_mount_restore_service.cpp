// The restore of the remembered mounts at start, without a window, over the stand-in backend
// and real drives: which remembered sites are resolved and mounted together, and what the
// screen is told.
#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_world.h"
#include "support/site_world.h"
#include "workspace/mount_restore_service.h"

#include <QtTest>

class TestMountRestoreService : public QObject {
    Q_OBJECT
private slots:
    void restore_data();
    void restore();
};

void TestMountRestoreService::restore_data() {
    QTest::addColumn<QStringList>("remembered");
    QTest::addColumn<QStringList>("listed");
    // Drive accesses asked of the backend, and the sites mounted in the end.
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("mounted");
    QTest::addColumn<QString>("error");
    // "81" and "84" are resolvable; "83" has no saved token, which the backend cannot give.
    QTest::newRow("nothing remembered")
        << QStringList() << QStringList{"81", "83", "84"} << 0 << QStringList() << "";
    QTest::newRow("only sites no longer listed")
        << QStringList{"82", "84"} << QStringList{"81", "83"} << 0 << QStringList() << "";
    QTest::newRow("only a site that cannot be resolved")
        << QStringList{"83"} << QStringList{"81", "83", "84"} << 1 << QStringList() << "";
    QTest::newRow("the listed resolvable ones, together, in remembered order")
        << QStringList{"82", "84", "83", "81"} << QStringList{"81", "83", "84"} << 3
        << QStringList{"84", "81"} << "";
    QTest::newRow("a damaged remembered list")
        << QStringList{"damaged"} << QStringList{"81"} << 0 << QStringList()
        << "The setting \"drovi_desktop_mounted_pages\" is not a list of texts";
}

void TestMountRestoreService::restore() {
    QFETCH(QStringList, remembered);
    QFETCH(QStringList, listed);
    QFETCH(int, asked);
    QFETCH(QStringList, mounted);
    QFETCH(QString, error);
    if (!mounted.isEmpty()) {
        SKIP_WITHOUT_FUSE();
    }
    SiteWorld world;
    world.addSite("81", "Bottega", QString("bottega.quelta.example"));
    world.addSite("83", "Studio", QString("studio.quelta.example"), false);
    world.addSite("84", "Atelier", QString("atelier.quelta.example"));
    if (remembered == QStringList{"damaged"}) {
        // Not a list of texts, as a hand-edited or damaged settings file may hold.
        world.env.settings().setString("drovi_desktop_mounted_pages", "81");
    } else {
        world.remember(remembered);
    }
    world.signIn();

    MountRestoreService::Outcome outcome;
    QString failure;
    try {
        outcome =
            awaitTask(MountRestoreService::restore(QSet<QString>(listed.begin(), listed.end())));
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    QCOMPARE(failure, error);
    QCOMPARE(outcome.stopFailure, std::optional<QString>());
    QCOMPARE(outcome.mountsAsked, !mounted.isEmpty());
    QCOMPARE(world.api->requests("webdav_access").size(), asked);
    QStringList ids;
    for (const DriveCredentials& site : DesktopMountService::instance().mounted()) {
        ids.append(site.pageId);
    }
    QCOMPARE(ids, mounted);
    QVERIFY(world.env.console.filter("Remembered drives not mounted").isEmpty());
    if (!mounted.isEmpty()) {
        QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
                 std::optional(mounted));
    }
}

QTEST_GUILESS_MAIN(TestMountRestoreService)
#include "tst_mount_restore_service.moc"
