#include "core/settings_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void valuesSurviveAReload();
    void wrongTypeIsAnError_data();
    void wrongTypeIsAnError();
    void failedWriteKeepsPreviousFileAndMemory();
    void damagedFileStartsEmpty();
};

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
        store.remove("gone");
    }
    SettingsStore again(path);
    QCOMPARE(again.getString("t"), QString::fromUtf8("caffè"));
    QCOMPARE(again.getInt("n"), -9007199254740991LL);
    QCOMPARE(again.getBool("b"), false);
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
}

void TestSettingsStore::wrongTypeIsAnError() {
    QFETCH(QString, stored);
    QFETCH(QString, readAs);
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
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
    } else {
        QVERIFY_THROWS_EXCEPTION(SettingsTypeError, store.getStringList("k"));
    }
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
    QCOMPARE(store.getString("k"), QString("old"));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, store.remove("k"));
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
    QVERIFY(!store.contains("k"));
    store.setString("k", "v");
    SettingsStore again(path);
    QCOMPARE(again.getString("k"), QString("v"));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
