/*
 * Checks SettingsStore, a key/value store kept in a JSON file. Its typed getters throw
 * SettingsTypeError when a stored value has another type, and its setters throw SettingsWriteError
 * when the file cannot be written. Tests open stores on paths inside a QTemporaryDir, then open
 * the same path again to prove values reached disk. A damaged file reads as empty and stays
 * untouched until the first write. That write keeps the file aside as .damaged or the next free
 * numbered name and prints a console line naming it, which CapturedConsole collects. The last test
 * loosens the umask and still expects owner-only files.
 */
#include "core/console.h"
#include "core/settings_store.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void valuesSurviveAReload();
    void wrongTypeIsAnError_data();
    void wrongTypeIsAnError();
    void realNumbers_data();
    void realNumbers();
    void failedWriteKeepsPreviousFileAndMemory();
    void damagedFileStartsEmpty();
    void damagedFileIsKeptBeforeFirstWrite_data();
    void damagedFileIsKeptBeforeFirstWrite();
    void earlierKeptFileIsNotOverwritten();
    void filesAreTheUsersAlone_data();
    void filesAreTheUsersAlone();
};

namespace {
// A failing QVERIFY here returns only from this helper, so the calling test keeps running.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A marker instead of empty bytes, so a missing file never compares equal to an expected empty
    // file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Console lines for the length of one test.
struct CapturedConsole {
    QStringList lines;
    // Capture is switched on for the object's lifetime, and the destructor turns it off so later
    // tests print normally.
    CapturedConsole() { Console::setCapture(&lines); }
    ~CapturedConsole() { Console::setCapture(nullptr); }
};
} // namespace

void TestSettingsStore::valuesSurviveAReload() {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    {
        SettingsStore store(path);
        store.setString("t", QString::fromUtf8("caffè"));
        store.setInt("n", -9007199254740991LL);
        store.setBool("b", false);
        store.setStringList("l", {"a", "", "ü"});
        store.setString("gone", "x");
        // Removing a key before the store closes shows that remove reaches the file too.
        store.remove("gone");
    }
    SettingsStore again(path);
    QCOMPARE(again.getString("t"), QString::fromUtf8("caffè"));
    QCOMPARE(again.getInt("n"), -9007199254740991LL);
    QCOMPARE(again.getBool("b"), false);
    // An empty string inside a list must survive the round trip.
    QCOMPARE(again.getStringList("l"), QStringList({"a", "", "ü"}));
    QVERIFY(!again.contains("gone"));
    QCOMPARE(again.getString("missing"), std::nullopt);
}

void TestSettingsStore::wrongTypeIsAnError_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("readAs");
    QTest::newRow("text as number") << "text"
                                    << "int";
    QTest::newRow("number as text") << "int"
                                    << "text";
    QTest::newRow("real as number") << "real"
                                    << "int";
    QTest::newRow("truth as text") << "bool"
                                   << "text";
    QTest::newRow("list as text") << "list"
                                  << "text";
    QTest::newRow("text as list") << "text"
                                  << "list";
    QTest::newRow("number as truth") << "int"
                                     << "bool";
    QTest::newRow("mixed list") << "mixed"
                                << "list";
    QTest::newRow("text as real") << "text"
                                  << "real";
    QTest::newRow("truth as real") << "bool"
                                   << "real";
    QTest::newRow("list as real") << "list"
                                  << "real";
}

void TestSettingsStore::wrongTypeIsAnError() {
    QFETCH(QString, stored);
    QFETCH(QString, readAs);
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Each row writes one JSON value under k and reads it with a getter of a different type. A
    // real read as an integer, or a list holding a number read as a string list, must also throw:
    // nothing is coerced.
    const QHash<QString, QByteArray> json{{"text", "\"3\""},   {"int", "3"},
                                          {"real", "3.5"},     {"bool", "true"},
                                          {"list", "[\"a\"]"}, {"mixed", "[\"a\",1]"}};
    file.write("{\"k\": " + json.value(stored) + "}");
    file.close();
    SettingsStore store(path);
    if (readAs == "int") {
        QVERIFY_THROWS_EXCEPTION(SettingsTypeError, store.getInt("k"));
    } else if (readAs == "text") {
        QVERIFY_THROWS_EXCEPTION(SettingsTypeError, store.getString("k"));
    } else if (readAs == "bool") {
        QVERIFY_THROWS_EXCEPTION(SettingsTypeError, store.getBool("k"));
    } else if (readAs == "real") {
        QVERIFY_THROWS_EXCEPTION(SettingsTypeError, store.getDouble("k"));
    } else {
        QVERIFY_THROWS_EXCEPTION(SettingsTypeError, store.getStringList("k"));
    }
}

void TestSettingsStore::realNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("latitude") << 45.464203;
    QTest::newRow("negative longitude") << -0.127758;
    // This sum has no short decimal form, so the file must carry enough digits to read back the
    // identical double.
    QTest::newRow("shortest form round trip") << 0.1 + 0.2;
    QTest::newRow("tiny") << 1e-300;
    QTest::newRow("whole") << 45.0;
    QTest::newRow("zero") << 0.0;
}

void TestSettingsStore::realNumbers() {
    QFETCH(double, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    // Two temporary stores, one writing and one reading, so the value is compared only after a
    // trip through the file.
    SettingsStore(path).setDouble("r", value);
    QCOMPARE(SettingsStore(path).getDouble("r"), value);
    const QByteArray before = readFile(path);
    SettingsStore store(path);
    // NaN and the infinities have no JSON form, so each set must throw and leave both memory and
    // the file as they were.
    for (const double bad : {qQNaN(), qInf(), -qInf()}) {
        QVERIFY_THROWS_EXCEPTION(SettingsWriteError, store.setDouble("r", bad));
    }
    QCOMPARE(store.getDouble("r"), value);
    QCOMPARE(readFile(path), before);
}

void TestSettingsStore::failedWriteKeepsPreviousFileAndMemory() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("settings");
    const QString path = folder + "/s.json";
    SettingsStore store(path);
    store.setString("k", "old");
    // A plain file where the folder was makes every later write fail.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, store.setString("k", "new"));
    // A failed write leaves memory unchanged, so memory never runs ahead of the file.
    QCOMPARE(store.getString("k"), QString("old"));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, store.remove("k"));
    // A failed remove likewise keeps the key.
    QVERIFY(store.contains("k"));
}

void TestSettingsStore::damagedFileStartsEmpty() {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"k\": \"v\""); // cut short
    file.close();
    SettingsStore store(path);
    // The cut-short file reads as empty instead of throwing, and the next write replaces it with
    // valid JSON.
    QVERIFY(!store.contains("k"));
    store.setString("k", "v");
    SettingsStore again(path);
    QCOMPARE(again.getString("k"), QString("v"));
}

void TestSettingsStore::damagedFileIsKeptBeforeFirstWrite_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cut short") << QByteArray(R"({"k": "v", "user_id": 7)");
    // Bytes that are not JSON at all.
    QTest::newRow("not JSON") << QByteArray("\xff\xfe"
                                            "garbage\n");
    QTest::newRow("JSON list") << QByteArray(R"(["k", "v"])");
    QTest::newRow("JSON text") << QByteArray(R"("settings")");
    // An empty file counts as damaged as well, and the missing-file marker lets the comparison
    // tell an empty kept copy from none.
    QTest::newRow("empty file") << QByteArray();
}

void TestSettingsStore::damagedFileIsKeptBeforeFirstWrite() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    writeFile(path, bytes);
    CapturedConsole console;
    SettingsStore store(path);
    // Reading changes nothing on disk.
    QVERIFY(!store.contains("k"));
    QCOMPARE(store.getString("k"), std::nullopt);
    QCOMPARE(readFile(path), bytes);
    QVERIFY(!QFile::exists(path + ".damaged"));

    store.setString("k", "new");
    QCOMPARE(readFile(path + ".damaged"), bytes);
    QCOMPARE(SettingsStore(path).getString("k"), QString("new"));
    // Two console lines by now, the last one naming the kept copy.
    QCOMPARE(console.lines.size(), 2);
    QCOMPARE(console.lines.last(), "Damaged settings file kept as: " + path + ".damaged");
    // Only the damaged file is kept: later writes replace the good one as always.
    store.setString("k", "newer");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{"settings.json", "settings.json.damaged"}));
    // Later writes add neither a console line nor another copy.
    QCOMPARE(console.lines.size(), 2);
}

void TestSettingsStore::earlierKeptFileIsNotOverwritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    // Earlier kept copies occupy .damaged and .damaged.1, so the unparsable third file must take
    // .damaged.2 and neither earlier copy may change.
    writeFile(path + ".damaged", "first");
    writeFile(path + ".damaged.1", "second");
    writeFile(path, "third");
    CapturedConsole console;
    SettingsStore store(path);
    store.setBool("b", true);
    QCOMPARE(readFile(path + ".damaged"), QByteArray("first"));
    QCOMPARE(readFile(path + ".damaged.1"), QByteArray("second"));
    QCOMPARE(readFile(path + ".damaged.2"), QByteArray("third"));
    QCOMPARE(console.lines.last(), "Damaged settings file kept as: " + path + ".damaged.2");
    QCOMPARE(SettingsStore(path).getBool("b"), true);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"

void TestSettingsStore::filesAreTheUsersAlone_data() {
    QTest::addColumn<QByteArray>("earlier"); // the file before the first write, if any
    QTest::addColumn<bool>("damaged");
    QTest::newRow("no file yet") << QByteArray() << false;
    QTest::newRow("earlier file readable by all") << QByteArray(R"({"k": "old"})") << false;
    QTest::newRow("damaged file readable by all") << QByteArray(R"({"k": )") << true;
}

// The file holds the e-mail, the drive's address and the shop's details: under the usual umask
// it would be readable by every user of the computer.
void TestSettingsStore::filesAreTheUsersAlone() {
    QFETCH(QByteArray, earlier);
    QFETCH(bool, damaged);
    // Under umask 022 new files are readable by group and others; the scope guard restores the
    // previous mask for the tests that follow.
    const mode_t umaskBefore = umask(022);
    const auto restore = qScopeGuard([umaskBefore] { umask(umaskBefore); });
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    if (!earlier.isEmpty()) {
        writeFile(path, earlier);
        // An existing file that is readable by all shows the store narrows the permissions of
        // files it did not create, not only new ones.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    }
    CapturedConsole console;
    SettingsStore store(path);
    store.setString("k", "new");
    const QFile::Permissions ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(QFileInfo(path).permissions(), ownerOnly);
    QCOMPARE(QFile::exists(path + ".damaged"), damaged);
    if (damaged) {
        QCOMPARE(readFile(path + ".damaged"), earlier);
        // The kept damaged copy is narrowed too, although its earlier form was readable by all.
        QCOMPARE(QFileInfo(path + ".damaged").permissions(), ownerOnly);
    }
    store.setString("k", "newer");
    // A later write, which replaces the file, must keep the narrow permissions.
    QCOMPARE(QFileInfo(path).permissions(), ownerOnly);
}
