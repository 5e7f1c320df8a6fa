#include "drive/desktop_mount_service.h"
#include "drive/mount/drive_relay.h"
#include "support/apache_dav_server.h"
#include "support/await_task.h"
#include "support/dav_proxy_thread.h"
#include "support/mount_world.h"
#include "support/skip_or_fail.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// One file written through the mount while the drive refuses it, or the connection breaks.
struct Refused {
    QString name;
    int status; // 0: the body is cut in half
    bool existing;
};

const QList<Refused> refusals() {
    QList<Refused> all;
    for (const int status : {507, 403, 423, 401, 0}) {
        for (const bool existing : {true, false}) {
            all.append({QStringLiteral("f%1-%2.html").arg(status).arg(existing ? "old" : "new"),
                        status, existing});
        }
    }
    return all;
}

QByteArray oldBytes(const Refused& file) {
    return "<h1>Old " + file.name.toUtf8() + "</h1>";
}

QByteArray newBytes(const Refused& file) {
    return "<h1>New " + file.name.toUtf8() + "</h1>\n";
}

bool anyDeleteOf(const QList<DavProxy::Request>& requests, const QString& name) {
    return std::any_of(requests.begin(), requests.end(), [&name](const DavProxy::Request& r) {
        return r.method == "DELETE" && r.target.endsWith(name.toUtf8());
    });
}

} // namespace

// rclone deletes a file on the drive a moment after any failed upload of it: through the mount,
// a refused or cut upload leaves the drive's file as it was, and the change goes once the drive
// takes it.
class TestMountRefusedUploads : public QObject {
    Q_OBJECT

private slots:
    void aRefusedUploadLeavesTheDrivesFileAsItWas();
};

void TestMountRefusedUploads::aRefusedUploadLeavesTheDrivesFileAsItWas() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    // Apache keeps the old file when a body is cut (rclone's own server writes what came).
    ApacheDavServer drive("alpha.example", "tok-alpha");
    SKIP_OR_FAIL_WITHOUT(drive.start(), "Apache with mod_dav does not run here");
    const QList<Refused> files = refusals();
    for (const Refused& file : files) {
        if (file.existing) {
            QVERIFY(writeFile(drive.filePath(file.name), oldBytes(file)));
        }
    }
    // On a thread of its own: a write into the mount waits for rclone, which waits for the proxy.
    DavProxyThread proxy(drive.url());
    QVERIFY(proxy.listen());
    auto& service = DesktopMountService::instance();
    const QString mounted = failureOf(
        service.mountSite(DriveCredentials{"a", proxy.url(), drive.user(), drive.password()}));
    QCOMPARE(mounted, QString("(no failure)"));
    const QString local = *service.localPathFor("a");
    QCOMPARE(QDir(local).entryList(QDir::Files).size(), files.size() / 2);

    for (const Refused& file : files) {
        if (file.status == 0) {
            proxy.cutBodies("PUT", true, file.name.toUtf8());
        } else {
            proxy.refuse("PUT", file.status, file.name.toUtf8());
        }
        QVERIFY(writeFile(local + "/" + file.name, newBytes(file)));
    }
    // Each upload fails, and rclone follows it with the DELETE of that path.
    const std::optional<DriveRelay::Record> record =
        DriveRelay::Record::load(world.options.supportDir + "/relay.json");
    QVERIFY(record);
    const auto allHeld = [&] {
        const std::optional<QList<DriveRelay::Failure>> failures =
            awaitTask(DriveRelay::failures(*record));
        if (!failures) {
            return false;
        }
        for (const Refused& file : files) {
            const bool held =
                std::any_of(failures->begin(), failures->end(), [&](const DriveRelay::Failure& f) {
                    return f.path == file.name && f.deleteHeld && f.status == file.status;
                });
            if (!held && !anyDeleteOf(proxy.requests(), file.name)) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(waitUntil(allHeld, 60s));
    for (const Refused& file : files) {
        QVERIFY2(!anyDeleteOf(proxy.forwarded(), file.name), qPrintable(file.name));
        QCOMPARE(QFile::exists(drive.filePath(file.name)), file.existing);
        if (file.existing) {
            QCOMPARE(readFile(drive.filePath(file.name)), oldBytes(file));
        }
        // The mount goes on showing the new text.
        QCOMPARE(readFile(local + "/" + file.name), newBytes(file));
    }

    // Once the drive takes them, every change arrives.
    for (const Refused& file : files) {
        proxy.refuse("PUT", 0, file.name.toUtf8());
        proxy.cutBodies("PUT", false, file.name.toUtf8());
    }
    QVERIFY(waitUntil(
        [&] {
            return std::all_of(files.begin(), files.end(), [&](const Refused& file) {
                return readFile(drive.filePath(file.name)) == newBytes(file);
            });
        },
        90s));
    QCOMPARE(failureOf(service.unmountAll()), QString("(no failure)"));
    for (const Refused& file : files) {
        QVERIFY2(!anyDeleteOf(proxy.forwarded(), file.name), qPrintable(file.name));
    }
}

QTEST_GUILESS_MAIN(TestMountRefusedUploads)
#include "tst_mount_refused_uploads.moc"
