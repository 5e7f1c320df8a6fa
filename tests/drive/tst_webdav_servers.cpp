/*
 * Runs every WebDAVService test against several kinds of server: rclone at the root and below a
 * base path, Apache and nginx, and DavProxy front-ends that rewrite how a backend answers.
 * initTestCase starts all the servers and proxies once and records each as a Drive under the name
 * of a global data row, so every test function runs once per row. Before each test, init empties
 * that drive's folder on disk, installs a fresh CountingNetwork in the Registry and reconnects a
 * reset WebDAVService. The tests then act only through the service and judge the result by the
 * files on disk, read with tree() and readFile().
 */
#include "core/registry.h"
#include "drive/webdav_service.h"
#include "support/apache_dav_server.h"
#include "support/await_task.h"
#include "support/dav_proxy.h"
#include "support/drive_operation.h"
#include "support/nginx_dav_server.h"
#include "support/test_env.h"
#include "support/webdav_server.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>
#include <map>

namespace {
const QString user = QStringLiteral("site.example");
// One user and password for every server; the non-ASCII letter in the password must survive Basic
// authentication on each of them.
const QString pass = QStringLiteral("dummy-tök");

// Counts the requests that leave the client, whatever server they are for.
class CountingNetwork : public QNetworkAccessManager {
public:
    // Reset by a test just before the operation it checks, so that a count still at 0 afterwards
    // proves no request left the client.
    int sent = 0;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* body) override {
        // Every request made through this manager passes through createRequest before any
        // connection is opened, so the count includes requests that are never answered.
        ++sent;
        return QNetworkAccessManager::createRequest(op, request, body);
    }
};

// Runs a test's body and fails it, rather than the whole run, when the body throws.
template <typename Body> void guarded(Body body) {
    try {
        // A failed QVERIFY or QCOMPARE inside the body returns from the lambda only, which ends
        // the body and still marks the test as failed.
        body();
    } catch (const std::exception& error) {
        QFAIL(qPrintable("unexpected error: " + errorText(error)));
    }
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Creates any missing parent folders first, so a path such as "docs/sub/inner.txt" can be
    // written into an empty root.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // On failure QVERIFY returns from writeFile only; the test is marked failed and its caller
    // carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing file reads as "(missing)" rather than as empty, so it never matches an expected
    // empty file, and a file that must stay absent compares equal before and after.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every entry below `root` as "path size" or "path/" for a folder, from the root, sorted;
// with `hidden` also the dot-names and what lies below them.
QStringList tree(const QString& root, bool hidden) {
    QStringList out;
    // System adds entries such as special files that AllEntries alone skips. Without Hidden, the
    // iterator neither lists dot-names nor descends into dot-folders.
    const auto filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                         (hidden ? QDir::Hidden : QDir::Filters());
    QDirIterator it(root, filters, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Strips the root and keeps the leading slash, so entries match the service's listed
        // paths: with root "/tmp/r", the file "/tmp/r/docs/a b.txt" of 5 bytes gives "/docs/a
        // b.txt 5" and its folder gives "/docs/".
        const QString path = info.filePath().mid(root.size());
        out << (info.isDir() ? path + "/" : QStringLiteral("%1 %2").arg(path).arg(info.size()));
    }
    out.sort();
    return out;
}
} // namespace

// The WebDAV client against every kind of server the standard allows: rclone at the root and
// below a base path, Apache's mod_dav below a base path, and proxies in front of them that send
// full-address hrefs, lower-case escapes and chunked or close-ended bodies. Every test runs
// against each of them and must pass alike.
class TestWebDAVServers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();

    void listsTheWholeDrive();
    void listsAFolderHoweverWritten_data();
    void listsAFolderHoweverWritten();
    void writesByListedPaths();
    void downloadStopsAtItsLimit();
    void deletesAFolderWrittenWithoutItsSlash();
    void folderOverAFileIsRefused();
    void pathRules_data();
    void pathRules();
    void saveReplacesOnlyTheVersionItOpened_data();
    void saveReplacesOnlyTheVersionItOpened();

private:
    // One server setup as the tests see it: url is the address the service connects to, root is
    // the disk folder the server serves, and proxy is set only when requests pass through a
    // DavProxy whose recorded requests a test can read.
    struct Drive {
        QString url;
        QString root;
        DavProxy* proxy = nullptr;
    };

    std::unique_ptr<WebDavServer> _rclone;
    std::unique_ptr<WebDavServer> _rcloneBase;
    std::unique_ptr<ApacheDavServer> _apache;
    std::unique_ptr<NginxDavServer> _nginx;
    // Each proxy is held by unique_ptr, so the raw pointers kept in Drive stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<DavProxy>> _proxies;
    // Keyed by the global row names; init looks a row up with at(), which throws for a name
    // missing here.
    std::map<QString, Drive> _drives;
    // The drive of the current row, copied in by init.
    Drive _drive;
    std::unique_ptr<TestEnv> _env;
    // Not owning: init moves the object into the Registry and keeps only this pointer, for tests
    // that read or reset the count.
    CountingNetwork* _network = nullptr;
};

void TestWebDAVServers::initTestCase_data() {
    QTest::addColumn<QString>("drive");
    // Each name is a global row and must match a key that initTestCase adds to _drives.
    for (const char* drive :
         {"rclone", "rclone, base path", "apache, base path", "nginx, base path",
          "full addresses, lower-case escapes, chunked (rclone)",
          "full addresses, lower-case escapes, ended by close (apache)",
          "lower-case escapes, with a length (rclone, base path)", "no entity tags (rclone)",
          "no entity tags (apache, base path)"}) {
        QTest::newRow(drive) << QString::fromLatin1(drive);
    }
}

// Started once for the whole run, so every row and every test reuses the same processes; init
// clears their folders between tests.
void TestWebDAVServers::initTestCase() {
    _rclone = std::make_unique<WebDavServer>(user, pass);
    QVERIFY2(_rclone->start(), qPrintable(_rclone->errorString()));
    _rcloneBase = std::make_unique<WebDavServer>(user, pass);
    // rclone then serves its folder below "/base/", so this drive's address at 241 is the server's
    // url with "base/" appended.
    _rcloneBase->extraArgs = {"--baseurl", "/base/"};
    QVERIFY2(_rcloneBase->start(), qPrintable(_rcloneBase->errorString()));
    _apache = std::make_unique<ApacheDavServer>(user, pass);
    QVERIFY2(_apache->start(), qPrintable(_apache->errorString()));
    _nginx = std::make_unique<NginxDavServer>(user, pass);
    QVERIFY2(_nginx->start(), qPrintable(_nginx->errorString()));

    _drives["rclone"] = {_rclone->url(), _rclone->root()};
    _drives["rclone, base path"] = {_rcloneBase->url() + "base/", _rcloneBase->root()};
    _drives["apache, base path"] = {_apache->url(), _apache->root()};
    _drives["nginx, base path"] = {_nginx->url(), _nginx->root()};
    // Each proxy forwards to a drive added before it and reuses that drive's root, so checks on
    // disk look at the very folder the backend serves. A QVERIFY failure here returns from the
    // lambda only.
    const auto proxied = [&](const QString& name, const QString& over, DavProxy::Form form) {
        const Drive& backend = _drives[over];
        _proxies.push_back(std::make_unique<DavProxy>(backend.url, form));
        QVERIFY(_proxies.back()->listen());
        _drives[name] = {_proxies.back()->url(), backend.root, _proxies.back().get()};
    };
    // The two flags follow the row names: with {false, true, length} for the row that has only
    // lower-case escapes, the first stands for full addresses and the second for lower-case
    // escapes.
    proxied("full addresses, lower-case escapes, chunked (rclone)", "rclone",
            {true, true, DavProxy::Framing::chunked});
    proxied("full addresses, lower-case escapes, ended by close (apache)", "apache, base path",
            {true, true, DavProxy::Framing::close});
    proxied("lower-case escapes, with a length (rclone, base path)", "rclone, base path",
            {false, true, DavProxy::Framing::length});
    // A default form with only entity tags removed; it is passed by value, so both proxies below
    // get their own copy.
    DavProxy::Form untagged;
    untagged.noEntityTags = true;
    proxied("no entity tags (rclone)", "rclone", untagged);
    proxied("no entity tags (apache, base path)", "apache, base path", untagged);
}

void TestWebDAVServers::init() {
    QFETCH_GLOBAL(QString, drive);
    _drive = _drives.at(drive);
    // Proxied drives share their backend's root and the servers outlive the tests, so everything
    // is removed, hidden entries included, to give each test an empty drive.
    QDir root(_drive.root);
    for (const QString& entry :
         root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QFileInfo info(root.filePath(entry));
        QVERIFY(info.isDir() ? QDir(info.filePath()).removeRecursively()
                             : QFile::remove(info.filePath()));
    }
    _env = std::make_unique<TestEnv>();
    // A new counting network for each test, handed to the Registry, so that one test's request
    // count starts clean.
    auto network = std::make_unique<CountingNetwork>();
    _network = network.get();
    Registry::instance().setNetwork(std::move(network));
    // Dropping the singleton ensures this connect starts a new service, with nothing left over
    // from the previous row or test.
    WebDAVService::resetInstance();
    QVERIFY(awaitTask(WebDAVService::instance().connect(_drive.url, user, pass, "Shop", "1")));
    if (_drive.proxy) {
        // Forgets the requests made by connect, so a test sees only the requests its own
        // operations send.
        _drive.proxy->requests.clear();
    }
}

void TestWebDAVServers::cleanup() {
    // The service goes first, then the test environment.
    WebDAVService::resetInstance();
    _env.reset();
}

// Walked folder by folder through the listed paths, the drive shows exactly what is on disk:
// no folder lists itself, no dot-name shows, and every listed file downloads as it is.
void TestWebDAVServers::listsTheWholeDrive() {
    guarded([&] {
        // Names with spaces, non-ASCII letters, percent signs, URI delimiters, "?" and "#" must
        // each be escaped on the way out and decoded on the way back; the two dot-names must never
        // be listed.
        const QList<QPair<QString, QByteArray>> files{{"docs/a b.txt", "hello"},
                                                      {"docs/sub/inner.txt", "inner"},
                                                      {"Über/naïve café €.txt", "unicode"},
                                                      {"100%/50% off.txt", "percent"},
                                                      {"a;b,c/x&y=z+w$@!'().txt", "uri syntax"},
                                                      {"q?/what?#1.txt", "query marks"},
                                                      {"docs/.git/config", "hidden"},
                                                      {".env", "hidden"}};
        for (const auto& [path, bytes] : files) {
            writeFile(_drive.root + "/" + path, bytes);
        }
        QVERIFY(QDir().mkpath(_drive.root + "/empty"));

        auto& service = WebDAVService::instance();
        QStringList listed;
        QStringList folders{"/"};
        // Breadth-first walk: each listed folder is queued and listed in turn, starting from the
        // root.
        while (!folders.isEmpty()) {
            const QString folder = folders.takeFirst();
            for (const WebDAVItem& item : awaitTask(service.listItems(folder))) {
                QVERIFY2(item.path.startsWith(folder) && item.path != folder,
                         qPrintable(item.path));
                // A folder path ends with "/", so its last section is empty and the name is one
                // section earlier: "/docs/sub/" gives "sub" at -2, while "/docs/a b.txt" gives "a
                // b.txt" at -1.
                QCOMPARE(item.path.section('/', -1 - int(item.isCollection),
                                           -1 - int(item.isCollection)),
                         item.name);
                if (item.isCollection) {
                    QVERIFY2(item.path.endsWith('/'), qPrintable(item.path));
                    listed << item.path;
                    folders << item.path;
                } else {
                    listed << QStringLiteral("%1 %2").arg(item.path).arg(item.size);
                    QCOMPARE(awaitTask(service.downloadFile(item.path)),
                             readFile(_drive.root + item.path));
                }
            }
        }
        listed.sort();
        // Compared with the tree without hidden entries, so the dot-names must be missing from the
        // listing and the empty folder "/empty/" must be present.
        QCOMPARE(listed, tree(_drive.root, false));
    });
}

void TestWebDAVServers::listsAFolderHoweverWritten_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");
    // Both lists are already sorted, as the test sorts the listed paths before comparing them.
    const QStringList docs{"/docs/a.txt", "/docs/sub/"};
    const QStringList root{"/docs/", "/top.txt"};
    // Leading, trailing, missing and doubled slashes must all name the same folder, and an empty
    // path means the root, as "/" does.
    QTest::newRow("/docs") << "/docs" << docs;
    QTest::newRow("/docs/") << "/docs/" << docs;
    QTest::newRow("docs") << "docs" << docs;
    QTest::newRow("//docs//") << "//docs//" << docs;
    QTest::newRow("/") << "/" << root;
    QTest::newRow("empty") << "" << root;
}

void TestWebDAVServers::listsAFolderHoweverWritten() {
    guarded([&] {
        QFETCH(QString, folder);
        QFETCH(QStringList, expected);
        writeFile(_drive.root + "/docs/a.txt", "a");
        writeFile(_drive.root + "/top.txt", "t");
        QVERIFY(QDir().mkpath(_drive.root + "/docs/sub"));
        QStringList paths;
        for (const WebDAVItem& item : awaitTask(WebDAVService::instance().listItems(folder))) {
            paths << item.path;
        }
        paths.sort();
        QCOMPARE(paths, expected);
    });
}

// What a listing gives addresses the item: a write, a download or a delete by a listed path
// reaches the file on disk, so a delete's "already gone" never hides a wrong address.
void TestWebDAVServers::writesByListedPaths() {
    guarded([&] {
        auto& service = WebDAVService::instance();
        awaitTask(service.createFolder("/", "New Folder"));
        // MKCOL on a folder that already exists must count as done, not fail.
        awaitTask(service.createFolder("/", "New Folder")); // exists: done
        QVERIFY(QFileInfo(_drive.root + "/New Folder").isDir());
        const auto root = awaitTask(service.listItems("/"));
        // Exactly one entry, because init left the drive empty.
        QCOMPARE(root.size(), 1);
        const WebDAVItem folder = root[0];
        QCOMPARE(folder.path, QString("/New Folder/"));

        awaitTask(service.uploadFile(folder.path, "f é%.txt", "one"));
        // The second upload replaces the first, as the content read back shows.
        awaitTask(service.uploadFile(folder.path, "f é%.txt", "two"));
        QCOMPARE(readFile(_drive.root + "/New Folder/f é%.txt"), QByteArray("two"));
        awaitTask(service.createFolder(folder.path, "inner"));
        const auto items = awaitTask(service.listItems(folder.path));
        // The uploaded file and the new "inner" folder.
        QCOMPARE(items.size(), 2);
        for (const WebDAVItem& item : items) {
            if (!item.isCollection) {
                QCOMPARE(item.path, QString("/New Folder/f é%.txt"));
                QCOMPARE(awaitTask(service.downloadFile(item.path)), QByteArray("two"));
                awaitTask(service.deleteItem(item.path));
                QVERIFY(!QFileInfo::exists(_drive.root + "/New Folder/f é%.txt"));
            }
        }
        awaitTask(service.deleteItem(folder.path));
        QVERIFY(!QFileInfo::exists(_drive.root + "/New Folder"));
        awaitTask(service.deleteItem("/never-there.txt")); // already gone: done
        // A missing file downloads as no value, not as an exception.
        QCOMPARE(awaitTask(service.downloadFile("/never-there.txt")), std::nullopt);

        // Only proxies record requests, so the address check runs on proxied drives only.
        if (_drive.proxy) {
            QStringList folderWrites;
            for (const auto& request : _drive.proxy->requests) {
                if (request.method == "MKCOL" ||
                    (request.method == "DELETE" && !request.target.endsWith(".txt"))) {
                    folderWrites << QString::fromUtf8(request.method + ' ' + request.target);
                }
            }
            // The network stack may send a request again when a closing connection took it;
            // each distinct one is what counts here.
            folderWrites.removeDuplicates();
            const QString base = QUrl(_drive.url).path();
            // Each folder address goes out with its space as %20 and with its final slash, below
            // the path of the drive's address.
            QCOMPARE(folderWrites.join(", "), (QStringList{"MKCOL " + base + "New%20Folder/",
                                                           "MKCOL " + base + "New%20Folder/inner/",
                                                           "DELETE " + base + "New%20Folder/"}
                                                   .join(", ")));
        }
    });
}

// Some servers refuse a folder's address without its final "/" (nginx answers 409); the folder
// goes all the same, and a file or a missing item is deleted as before.
void TestWebDAVServers::deletesAFolderWrittenWithoutItsSlash() {
    guarded([&] {
        writeFile(_drive.root + "/a b/inner/f.txt", "f");
        writeFile(_drive.root + "/a b.txt", "file beside");
        writeFile(_drive.root + "/Über/x.txt", "x");
        auto& service = WebDAVService::instance();
        // Written without its final slash, "/a b" must remove the folder and leave the file "a
        // b.txt" beside it.
        awaitTask(service.deleteItem("/a b"));
        QVERIFY(!QFileInfo::exists(_drive.root + "/a b"));
        QVERIFY(QFileInfo::exists(_drive.root + "/a b.txt"));
        // A relative path with a non-ASCII name is resolved from the root as well.
        awaitTask(service.deleteItem("Über"));
        QVERIFY(!QFileInfo::exists(_drive.root + "/Über"));
        awaitTask(service.deleteItem("/a b.txt"));
        awaitTask(service.deleteItem("/gone"));
        // With hidden entries included, nothing at all may remain.
        QCOMPARE(tree(_drive.root, true), QStringList());
    });
}

// A folder over an existing file is no folder made: the answer says so and the file stays.
void TestWebDAVServers::folderOverAFileIsRefused() {
    guarded([&] {
        writeFile(_drive.root + "/docs/taken", "a file");
        QVERIFY(QDir().mkpath(_drive.root + "/docs/there"));
        auto& service = WebDAVService::instance();
        // Apache answers 404 there, the others 405, which alone could mean the folder exists.
        QFETCH_GLOBAL(QString, drive);
        // driveOperationFailure gives the message of the failed operation; for all drives but
        // Apache the client must tell the existing file from an existing folder itself.
        QCOMPARE(driveOperationFailure("mkcol", "/docs", "taken"),
                 drive.contains("apache")
                     ? QStringLiteral("Could not create folder (404).")
                     : QStringLiteral("Could not create folder: \"taken\" exists already and is "
                                      "not a folder."));
        QCOMPARE(readFile(_drive.root + "/docs/taken"), QByteArray("a file"));
        awaitTask(service.createFolder("/docs", "there")); // a folder: done
        // "a file" is 6 bytes, so the file is listed as "/docs/taken 6", unchanged beside the
        // existing folder.
        QCOMPARE(tree(_drive.root, true), (QStringList{"/docs/", "/docs/taken 6", "/docs/there/"}));
    });
}

// Whether the server states the length or not, a file above the limit is not read whole.
void TestWebDAVServers::downloadStopsAtItsLimit() {
    guarded([&] {
        // 3 MiB, that is 3145728 bytes, well above the 1 MiB limit used below.
        QByteArray bytes(3 * 1024 * 1024, 'x');
        writeFile(_drive.root + "/big.txt", bytes);
        auto& service = WebDAVService::instance();
        // A limit equal to the size reads the whole file.
        QCOMPARE(awaitTask(service.downloadFile("/big.txt", bytes.size())), bytes);
        try {
            awaitTask(service.downloadFile("/big.txt", 1024 * 1024));
            QFAIL("read above the limit");
        } catch (const WebDAVTooLargeException& error) {
            // 1024 * 1024 is 1048576, the limit shown in the message.
            QCOMPARE(error.message(),
                     QStringLiteral("Download stopped: the file is larger than 1048576 bytes."));
        }
        // A limit never turns a missing file into an error; it still downloads as no value.
        QCOMPARE(awaitTask(service.downloadFile("/never-there.txt", 10)), std::nullopt);
    });
}

void TestWebDAVServers::pathRules_data() {
    // operation names the service call, a is the folder or path, b is the name for mkcol and put,
    // and expected is the exact refusal message.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    const QString name = "A name cannot be empty, \".\" or \"..\", nor hold \"/\" or \"\\\".";
    const QString path = "A path cannot hold a \".\" or \"..\" segment.";
    const QString readOnly = "The /quelta folder is the read-only platform documentation.";
    const QString reserved = "Names starting with a dot are reserved.";
    const QString system = "System files cannot be deleted.";
    QTest::newRow("folder name through a dot segment") << "mkcol"
                                                       << "/"
                                                       << "a/../.git" << name;
    // A name holding "/" is refused as a name even where the resulting path would stay inside the
    // drive.
    QTest::newRow("folder name into the read-only folder") << "mkcol"
                                                           << "/"
                                                           << "quelta/sub" << name;
    QTest::newRow("file name climbing out") << "put"
                                            << "/site"
                                            << "x/../../quelta/evil.md" << name;
    QTest::newRow("name with a backslash") << "put"
                                           << "/site"
                                           << "..\\..\\quelta\\a.md" << name;
    // Each of the three names is tried for both a folder and a file.
    for (const char* bad : {".", "..", ""}) {
        QTest::addRow("folder named \"%s\"", bad) << "mkcol"
                                                  << "/site" << bad << name;
        QTest::addRow("file named \"%s\"", bad) << "put"
                                                << "/site" << bad << name;
    }
    QTest::newRow("delete through a dot segment") << "delete"
                                                  << "/site/../quelta/a.md"
                                                  << "" << path;
    QTest::newRow("delete of the parent of the drive") << "delete"
                                                       << "/.."
                                                       << "" << path;
    QTest::newRow("upload into a dot segment") << "put"
                                               << "/site/../quelta"
                                               << "a.md" << path;
    QTest::newRow("upload through a single dot") << "put"
                                                 << "/site/./"
                                                 << "a.md" << path;
    QTest::newRow("folder between backslashes") << "mkcol"
                                                << "/site\\..\\quelta"
                                                << "x" << path;
    QTest::newRow("list above the drive") << "list"
                                          << "/site/../.."
                                          << "" << path;
    QTest::newRow("download above the drive") << "get"
                                              << "/../site/a.md"
                                              << "" << path;
    // Doubled slashes are collapsed before the folder rules are applied, so they still reach the
    // read-only rule.
    QTest::newRow("delete with doubled slashes") << "delete"
                                                 << "//quelta/a.md"
                                                 << "" << readOnly;
    QTest::newRow("upload with doubled slashes") << "put"
                                                 << "//quelta//"
                                                 << "a.md" << readOnly;
    QTest::newRow("folder inside a dot-folder") << "mkcol"
                                                << "/.git/hooks"
                                                << "x" << reserved;
    QTest::newRow("file inside a dot-folder") << "put"
                                              << "/site/.well-known"
                                              << "a" << reserved;
    // Inside a dot-folder, creating gives the reserved-name message while deleting gives the
    // system-file message.
    QTest::newRow("delete inside a dot-folder") << "delete"
                                                << "/.git/config"
                                                << "" << system;
    QTest::newRow("delete a dot-folder") << "delete"
                                         << "//site/.git/"
                                         << "" << system;
}

// Refused before any request, with nothing changed on the server's disk.
void TestWebDAVServers::pathRules() {
    guarded([&] {
        QFETCH(QString, operation);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        writeFile(_drive.root + "/site/a.md", "site");
        writeFile(_drive.root + "/site/.git/x", "site git");
        writeFile(_drive.root + "/quelta/a.md", "docs");
        writeFile(_drive.root + "/.git/config", "git");
        // Hidden entries are included, so a write into ".git" or through a dot segment would show
        // as a change.
        const QStringList before = tree(_drive.root, true);
        // Reset after init's connect, so only requests sent by this one operation are counted.
        _network->sent = 0;
        QCOMPARE(driveOperationFailure(operation, a, b), expected);
        QCOMPARE(_network->sent, 0);
        QCOMPARE(tree(_drive.root, true), before);
        QCOMPARE(readFile(_drive.root + "/quelta/a.md"), QByteArray("docs"));
    });
}

void TestWebDAVServers::saveReplacesOnlyTheVersionItOpened_data() {
    QTest::addColumn<QString>("change");
    for (const char* change :
         {"none", "another size", "same size, another time", "deleted", "created"}) {
        // Each change is applied on disk between reading the version and saving.
        QTest::newRow(change) << QString::fromLatin1(change);
    }
}

// A save replaces the version it was opened from and nothing else: the entity tag where the
// server gives one, else the size and modification time, tell a changed file.
void TestWebDAVServers::saveReplacesOnlyTheVersionItOpened() {
    guarded([&] {
        QFETCH_GLOBAL(QString, drive);
        QFETCH(QString, change);
        auto& service = WebDAVService::instance();
        const QString path = _drive.root + "/docs/f é.txt";
        if (change != "created") {
            writeFile(path, "one");
            // Back in time, so that a change within this second is another version too.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        } else {
            QVERIFY(QDir().mkpath(_drive.root + "/docs"));
        }
        // Read from the server before the change, as an open would; it is what the conditional
        // upload at 606 and 608 compares against.
        const WebDAVVersion opened = awaitTask(service.fileVersion("/docs/f é.txt"));
        QCOMPARE(opened.exists, change != "created");
        if (opened.exists) {
            // "one" is 3 bytes.
            QCOMPARE(opened.size, 3);
            QVERIFY(!opened.modified.isEmpty());
            // nginx's PROPFIND gives no entity tag at all.
            QCOMPARE(opened.etag.isEmpty(),
                     drive.startsWith("no entity tags") || drive.startsWith("nginx"));
        }

        QByteArray expected = "mine";
        if (change == "another size") {
            writeFile(path, "theirs");
        } else if (change == "same size, another time") {
            // "two" has the same 3 bytes as "one", so on drives without entity tags only the
            // modification time tells the versions apart.
            writeFile(path, "two");
        } else if (change == "deleted") {
            QVERIFY(QFile::remove(path));
        } else if (change == "created") {
            writeFile(path, "theirs");
        }
        // What the drive holds after the change: "theirs", "two", "(missing)" for a deleted file,
        // or the unchanged "one".
        const QByteArray before = readFile(path);
        if (change == "none") {
            awaitTask(service.uploadFile("/docs/", "f é.txt", "mine", opened));
        } else {
            QCOMPARE(failure(service.uploadFile("/docs/", "f é.txt", "mine", opened)),
                     QStringLiteral("The file changed on the drive since you opened it."));
            // A refused save leaves the disk as it was, so for "deleted" the file must stay absent
            // and both reads give "(missing)".
            expected = before;
        }
        QCOMPARE(readFile(path), expected);
        // Overwrite, as the user may choose: the plain write replaces whatever is there.
        awaitTask(service.uploadFile("/docs/", "f é.txt", "last"));
        QCOMPARE(readFile(path), QByteArray("last"));
    });
}

// Runs with a QCoreApplication, as the tests need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestWebDAVServers)
#include "tst_webdav_servers.moc"
