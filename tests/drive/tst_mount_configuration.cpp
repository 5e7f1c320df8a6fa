#include "core/api_exception.h"
#include "core/registry.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/mount_world.h"
#include "support/test_files.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

const QString refusedMount = "Bad state: Non si puo` montare: l'indirizzo, l'utente o il token "
                             "di un sito contiene un a capo o un altro carattere di controllo";
const QString refusedFolder = "Bad state: Non si puo` montare: l'utente di un sito non puo` dare "
                              "il nome alla sua cartella (e` vuoto, e` \".\" o \"..\", comincia o "
                              "finisce con uno spazio, o contiene \", =, / o \\)";

// The site API on the stand-in backend, as the program's API host.
struct SiteApi {
    FakeBackend backend;
    FakeSiteApi api{backend};
    SiteApi() { backend.useAsApiHost(); }
};

// Puts an rclone in `dir` that notes each of its runs (its first argument) in `calls` and
// passes them on to the real one.
bool recordingRclone(const QString& dir, const QString& calls) {
    const QString path = dir + "/rclone";
    return writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + calls.toUtf8() +
                               "'\nexec /usr/bin/rclone \"$@\"\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Every file and folder under `dir`.
QStringList entriesUnder(const QString& dir) {
    QStringList found;
    QDirIterator all(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        found.append(all.next());
    }
    return found;
}

} // namespace

// What the mount writes into other programs' files and its support folder: rclone's
// configuration holds only its own lines whatever the server sends, and every file the mount
// leaves there is the user's alone.
class TestMountConfiguration : public QObject {
    Q_OBJECT

private slots:
    void accessWithControlCharacterIsRefused_data();
    void accessWithControlCharacterIsRefused();
    void injectedLineRunsNothing_data();
    void injectedLineRunsNothing();
    void userNameThatIsNoFolderIsRefused_data();
    void userNameThatIsNoFolderIsRefused();
    void hostNameMountsWithItsOwnLines_data();
    void hostNameMountsWithItsOwnLines();
    void supportFilesAreTheUsersAlone();
};

void TestMountConfiguration::accessWithControlCharacterIsRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    const QString command = QStringLiteral("bearer_token_command = touch /tmp/never");
    QTest::newRow("line feed in the address") << "host"
                                              << "http://127.0.0.1:9/\n" + command << "address";
    QTest::newRow("line feed in the user name") << "username"
                                                << "beta.example\n" + command << "user name";
    QTest::newRow("carriage return in the user name") << "username"
                                                      << "beta.example\r" + command << "user name";
    QTest::newRow("tab in the token") << "token"
                                      << "tok\tbeta"
                                      << "token";
    QTest::newRow("line feed in the token") << "token"
                                            << "tok\n" + command << "token";
    QTest::newRow("C1 next line in the user name")
        << "username" << QString("beta.example\u0085x") << "user name";
    QTest::newRow("line separator in the address")
        << "host" << QString("http://127.0.0.1:9/\u2028x") << "address";
    QTest::newRow("NUL in the user name") << "username" << QString("beta.example") + QChar(0) + "x"
                                          << "user name";
}

void TestMountConfiguration::accessWithControlCharacterIsRefused() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, named);
    TestEnv env;
    SiteApi site;
    FakeSiteApi::Site b{"b", "Beta", "beta.example", "http://127.0.0.1:9/", {}};
    if (field == "host") {
        b.host = value;
    } else if (field == "username") {
        b.domain = value;
    } else {
        site.api.queueTokens({value, value, value});
    }
    site.api.addSite(b);
    const QString refused = "The server's drive access was refused: its " + named +
                            " holds a line break or another control character";
    for (const bool rotate : {false, true}) {
        try {
            awaitTask(CloudDriveService::resolve("b", rotate));
            QFAIL("the access was taken");
        } catch (const CloudDriveException& error) {
            QCOMPARE(toString(error.failure()), toString(CloudDriveFailure::error));
            QCOMPARE(error.message(), refused);
        }
    }
    WebDAVService::resetInstance();
    try {
        awaitTask(CloudDriveService::connect("Beta", "b", true));
        QFAIL("the access was taken");
    } catch (const CloudDriveException& error) {
        QCOMPARE(error.message(), refused);
    }
    // Nothing of it was kept anywhere.
    QVERIFY(env.secure().values.isEmpty());
    QVERIFY(!WebDAVService::instance().pageId());
    QVERIFY(!readFile(env.settings().filePath()).contains("beta.example"));
}

void TestMountConfiguration::injectedLineRunsNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("through the user name") << "username";
    QTest::newRow("through the address") << "host";
}

void TestMountConfiguration::injectedLineRunsNothing() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, field);
    MountedAlpha alpha;
    QVERIFY(alpha.mount());
    auto& service = DesktopMountService::instance();
    const DriveCredentials a = siteOf("a", alpha.server);
    const qint64 pid = service.process()->processId();
    const QString marker = alpha.world.root.filePath("command-ran");
    // A line that has rclone run a command for the drive's token, and a section that takes the
    // user and password lines after it, which would otherwise keep the command from running.
    const QString injected = "\nbearer_token_command = touch " + marker + "\n[spare]";
    WebDavServer beta("beta.example", "tok-beta");
    QVERIFY(beta.start());

    // The road from the site API to the mount, with a new token.
    SiteApi site;
    FakeSiteApi::Site b{"b", "Beta", beta.user(), beta.url(), {}};
    (field == "host" ? b.host : *b.domain) += injected;
    site.api.addSite(b);
    site.api.queueTokens({beta.password()});
    std::optional<DriveCredentials> resolved;
    try {
        resolved = awaitTask(CloudDriveService::resolve("b"));
    } catch (const ApiException&) {
    } catch (const CloudDriveException&) {
    }
    if (resolved) {
        qInfo() << "mounting what was resolved:" << failureOf(service.mountSite(*resolved));
    }
    QVERIFY2(!QFileInfo::exists(marker), "rclone ran the server's command");
    QVERIFY2(!resolved, "the drive access was taken as it came");
    QVERIFY(alpha.world.env.secure().values.isEmpty());

    // Credentials that hold a line break never reach the configuration by another road either.
    DriveCredentials direct = siteOf("b", beta);
    (field == "host" ? direct.url : direct.username) += injected;
    QCOMPARE(failureOf(service.mountSite(direct)), refusedMount);
    QCOMPARE(failureOf(service.mountSites({direct})), refusedMount);
    QCOMPARE(
        failureOf(service.remountWith(DriveCredentials{"a", a.url, a.username, a.token + "\n[x]"})),
        refusedMount);

    QVERIFY2(!QFileInfo::exists(marker), "rclone ran the server's command");
    QCOMPARE(QString::fromUtf8(readFile(alpha.world.config())),
             expectedConfig(alpha.world.options.supportDir, {a}, passLines(alpha.world.config())));
    // Nothing changed: the same rclone serves the same site.
    QCOMPARE(service.mounted(), QList<DriveCredentials>{a});
    QCOMPARE(service.process()->processId(), pid);
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a"}));
}

void TestMountConfiguration::userNameThatIsNoFolderIsRefused_data() {
    QTest::addColumn<QString>("username");
    // rclone reads the upstreams line as blank-separated fields that quotes open and close (two
    // quotes standing for one) and cuts each at its first "=".
    QTest::newRow("quotes that end the entry and begin another") << R"(alpha.example=site1:" "x)";
    QTest::newRow("a lone quote") << R"(al"pha.example)";
    QTest::newRow("two quotes, read as one") << R"(al""pha.example)";
    QTest::newRow("an equals sign, the folder taken from another remote") << "alpha.example=site1:";
    QTest::newRow("a slash") << "sites/alpha.example";
    // The folder's path on Windows is the drive letter, a backslash and the user name.
    QTest::newRow("a backslash") << R"(sites\alpha.example)";
    QTest::newRow("empty") << "";
    QTest::newRow("a dot: the mount itself") << ".";
    QTest::newRow("two dots: the folder above the mount") << "..";
    // rclone drops them from the "user" line, so the folder and the login would differ.
    QTest::newRow("a leading blank") << " alpha.example";
    QTest::newRow("a trailing blank") << "alpha.example ";
    QTest::newRow("a trailing no-break space") << QString("alpha.example\u00a0");
}

void TestMountConfiguration::userNameThatIsNoFolderIsRefused() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, username);
    MountWorld world;
    const QString calls = world.root.filePath("rclone-calls");
    world.options.programDir = world.root.filePath("program");
    QVERIFY(recordingRclone(world.options.programDir, calls));
    world.install();
    WebDavServer alpha("alpha.example", "tok-alpha");
    WebDavServer beta("beta.example", "tok-beta");
    QVERIFY(alpha.start());
    QVERIFY(beta.start());
    QVERIFY(writeFile(beta.filePath("beta-only.txt"), "beta's"));
    DriveCredentials hostile = siteOf("a", alpha);
    hostile.username = username;
    const DriveCredentials b = siteOf("b", beta);

    auto& service = DesktopMountService::instance();
    QCOMPARE(failureOf(service.mountSite(hostile)), refusedFolder);
    QCOMPARE(failureOf(service.mountSites({hostile, b})), refusedFolder);
    QCOMPARE(failureOf(service.mountSites({b, hostile})), refusedFolder);

    // Refused before anything was written or run.
    QCOMPARE(entriesUnder(world.options.supportDir), QStringList());
    QVERIFY2(!QFileInfo::exists(calls), readFile(calls).constData());
    QVERIFY(!service.process());
    QVERIFY(service.mounted().isEmpty());
    QVERIFY(!service.isMountedPage("a") && !service.isMountedPage("b"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList());
    for (const QString& folder : world.options.mountFolders) {
        QCOMPARE(entriesUnder(folder), QStringList());
    }
}

void TestMountConfiguration::hostNameMountsWithItsOwnLines_data() {
    QTest::addColumn<QString>("username");
    QTest::newRow("letters and a dot") << "alpha.example";
    QTest::newRow("digits, hyphens, subdomains") << "shop-24.my-site.example";
    QTest::newRow("capitals") << "Alpha.Example";
    QTest::newRow("an encoded international name") << "xn--bcher-kva.example";
}

void TestMountConfiguration::hostNameMountsWithItsOwnLines() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, username);
    MountWorld world;
    WebDavServer site(username, "tok-a");
    WebDavServer beta("beta.example", "tok-beta");
    QVERIFY(writeFile(site.filePath("index.html"), "<h1>A</h1>"));
    QVERIFY(writeFile(beta.filePath("index.html"), "<h1>B</h1>"));
    QVERIFY(site.start());
    QVERIFY(beta.start());
    const DriveCredentials a = siteOf("a", site);
    const DriveCredentials b = siteOf("b", beta);
    auto& service = DesktopMountService::instance();
    QCOMPARE(failureOf(service.mountSites({a, b})), QString("(no failure)"));

    const QStringList passes = passLines(world.config());
    QCOMPARE(passes.size(), 2);
    QCOMPARE(QString::fromUtf8(readFile(world.config())),
             expectedConfig(world.options.supportDir, {a, b}, passes));
    // The mount holds one folder per site, named after it, each with its own site's files.
    const QString target = *service.driveLetter();
    QStringList folders = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QStringList named{"beta.example", username};
    folders.sort();
    named.sort();
    QCOMPARE(folders, named);
    QCOMPARE(*service.localPathFor("a"), target + "/" + username);
    QCOMPARE(readFile(*service.localPathFor("a") + "/index.html"), QByteArray("<h1>A</h1>"));
    QCOMPARE(readFile(*service.localPathFor("b") + "/index.html"), QByteArray("<h1>B</h1>"));
}

void TestMountConfiguration::supportFilesAreTheUsersAlone() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    const QString support = alpha.world.options.supportDir;
    // A folder that another program, or an earlier version, made open to every user.
    QVERIFY(QDir().mkpath(support));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(support, open));
    QVERIFY(writeFile(alpha.server.filePath("css/site.css"), "body{}"));
    QVERIFY(alpha.mount());
    auto& service = DesktopMountService::instance();
    const QString local = *service.localPathFor("a");
    // Cached files of both kinds: one read, one written and uploaded.
    QCOMPARE(readFile(local + "/css/site.css"), QByteArray("body{}"));
    QVERIFY(writeFile(local + "/new.txt", "written locally"));
    QVERIFY(TestFiles::waitForContent(alpha.server.filePath("new.txt"), "written locally"));
    QVERIFY(QFileInfo(alpha.world.log()).exists());
    QVERIFY(QFileInfo::exists(support + "/cache/vfsMeta/quelta/alpha.example/new.txt"));

    // Every folder and file there, the folder itself first, with its mode when others may use it.
    QStringList exposed;
    const QStringList paths = QStringList{support} + entriesUnder(support);
    for (const QString& path : paths) {
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            exposed.append(path + QStringLiteral(" %1").arg(status.st_mode & 07777, 4, 8));
        }
    }
    const int seen = int(paths.size());
    QVERIFY(seen > 8);
    QVERIFY2(exposed.isEmpty(), qPrintable(exposed.join(", ")));
}

QTEST_GUILESS_MAIN(TestMountConfiguration)
#include "tst_mount_configuration.moc"
