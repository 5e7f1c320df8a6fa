#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_world.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QDir>
#include <QFile>
#include <QTest>

using TestFiles::readFile;
using TestFiles::writeFile;

// A change in the mount's cache whose record rclone cannot read is moved out of its way before
// the mount starts, and the user is told where it is; changes with whole records go on as usual.
class TestMountDamagedRecords : public QObject {
    Q_OBJECT

private slots:
    void aCachedFileWithADamagedRecordIsKeptAside_data();
    void aCachedFileWithADamagedRecordIsKeptAside();
};

void TestMountDamagedRecords::aCachedFileWithADamagedRecordIsKeptAside_data() {
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QByteArray>("record");
    // As rclone leaves it when it is ended between emptying the record and writing it again.
    QTest::newRow("empty record") << true << QByteArray();
    QTest::newRow("half a record") << true << QByteArray("{\n\t\"ModTime\": \"2026-12-");
    QTest::newRow("no record") << false << QByteArray();
}

void TestMountDamagedRecords::aCachedFileWithADamagedRecordIsKeptAside() {
    SKIP_WITHOUT_FUSE();
    QFETCH(bool, recorded);
    QFETCH(QByteArray, record);
    MountWorld world(0.3);
    WebDavServer alpha("alpha.example", "tok-alpha");
    QVERIFY(alpha.start());
    // An earlier run left a change of alpha in the cache, its record damaged, and a change of
    // another file whose record is whole.
    const QString data = world.cache() + "/vfs/quelta/alpha.example";
    const QString records = world.cache() + "/vfsMeta/quelta/alpha.example";
    QVERIFY(QDir().mkpath(data + "/notes") && QDir().mkpath(records + "/notes"));
    QVERIFY(writeFile(data + "/notes/draft.txt", "the user's only copy"));
    if (recorded) {
        QVERIFY(writeFile(records + "/notes/draft.txt", record));
    }
    QVERIFY(writeFile(data + "/whole.txt", "changed"));
    const QByteArray whole = R"({"ModTime":"2026-12-16T10:00:00Z","ATime":"2026-12-16T10:00:00Z",)"
                             R"("Size":7,"Rs":[{"Pos":0,"Size":7}],"Fingerprint":"","Dirty":true})";
    QVERIFY(writeFile(records + "/whole.txt", whole));

    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", alpha)));
    const QString kept = world.options.supportDir + "/kept-aside";
    QCOMPARE(readFile(kept + "/alpha.example/notes/draft.txt"), QByteArray("the user's only copy"));
    QVERIFY(!QFile::exists(records + "/notes/draft.txt"));
    QVERIFY(!QFile::exists(kept + "/alpha.example/whole.txt"));
    const std::optional<QString> notice = service.takeNotice();
    QVERIFY(notice);
    QCOMPARE(*notice, "Questi file della cache non dicevano piu` se erano arrivati al server e "
                      "sono stati messi da parte: alpha.example/notes/draft.txt. Sono in " +
                          kept);
    QVERIFY(world.env.console.join('\n').contains(*notice));
    // The whole record's change goes on to the server, as rclone does with it.
    QCOMPARE(failureOf(service.unmountAll()), QString("(no failure)"));
    QCOMPARE(readFile(alpha.filePath("whole.txt")), QByteArray("changed"));
}

QTEST_GUILESS_MAIN(TestMountDamagedRecords)
#include "tst_mount_damaged_records.moc"
