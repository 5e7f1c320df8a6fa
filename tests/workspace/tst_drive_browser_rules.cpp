// The drive browser's own rules as tables: byte counts, dates in a fixed time zone, icons, the
// order of the rows and the figures of the plan and storage strip.
#include "workspace/drive_browser_rules.h"

#include <QColor>
#include <QtTest>
#include <ctime>

namespace {
// Builds a plain file row whose path is the name behind a slash; the size defaults to 0, which the
// strip's sums add as nothing.
WebDAVItem file(const QString& name, qint64 size = 0) {
    WebDAVItem item;
    item.name = name;
    item.path = u'/' + name;
    item.size = size;
    return item;
}
// A folder row is the file row with a trailing slash on its path and isCollection set; its size
// stays 0.
WebDAVItem folder(const QString& name) {
    WebDAVItem item = file(name);
    item.path += u'/';
    item.isCollection = true;
    return item;
}
// The binary step the byte counts divide by: 100 * GiB is expected as 100.0 GB and 1024 * GiB as
// 1.0 TB.
constexpr qint64 GiB = qint64(1024) * 1024 * 1024;
} // namespace

class TestDriveBrowserRules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Twelve hours ahead of UTC: a date near midnight UTC falls on the next local day.
        qputenv("TZ", "Pacific/Auckland");
        // tzset makes the C library reread TZ at once, so every local-time conversion in the run
        // uses the zone set above.
        tzset();
    }

    // Zero and negative counts both show as 0 B with no decimal, and every other count gets one
    // decimal. The unit is chosen on the value before rounding: 1048575 / 1024 = 1023.999...,
    // still below 1024, so it stays in KB and rounds to 1024.0 KB. 1280 / 1024 = 1.25 rounds up to
    // 1.3, while 1279 / 1024 = 1.2490... drops to 1.2.
    void formatBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("one") << qint64(1) << "1.0 B";
        QTest::newRow("1023") << qint64(1023) << "1023.0 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("half rounds up") << qint64(1280) << "1.3 KB";
        QTest::newRow("just below a half") << qint64(1279) << "1.2 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("100 MiB") << qint64(104857600) << "100.0 MB";
        QTest::newRow("100 GiB") << 100 * GiB << "100.0 GB";
        QTest::newRow("1 TiB") << 1024 * GiB << "1.0 TB";
        // TB is the last unit, so larger counts keep growing in TB: 2^60 bytes / 2^40 = 1024.0 TB,
        // and the qint64 maximum, just below 2^63, gives 8388608.0 TB.
        QTest::newRow("beyond the units") << 1024 * 1024 * GiB << "1024.0 TB";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8388608.0 TB";
    }
    void formatBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DriveBrowserRules::formatBytes(bytes), text);
    }

    // Every row is read in the local zone, where now is the third hour of the next local day. A
    // time on now's local day shows as hours and minutes, an earlier day of the same local year as
    // day and month, and another year adds the year.
    void formatDate_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        const QDateTime now(QDate(2026, 6, 15), QTime(15, 0),
                            Qt::UTC); // 03:00 local, 16 Jun
        QTest::newRow("today, local hour")
            << QDateTime(QDate(2026, 6, 15), QTime(12, 5), Qt::UTC) << now << "00:05";
        QTest::newRow("same UTC day, local yesterday")
            << QDateTime(QDate(2026, 6, 15), QTime(9, 30), Qt::UTC) << now << "15 Jun";
        QTest::newRow("this year")
            << QDateTime(QDate(2026, 3, 3), QTime(1, 0), Qt::UTC) << now << "3 Mar";
        QTest::newRow("earlier year")
            << QDateTime(QDate(2023, 12, 25), QTime(1, 0), Qt::UTC) << now << "25 Dec 2023";
        // The time lands locally on the first day of the year that now also lies in, so the year
        // is left out although the UTC years differ.
        QTest::newRow("new year locally")
            << QDateTime(QDate(2025, 12, 31), QTime(13, 0), Qt::UTC)
            << QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC) << "1 Jan";
        // 20:07 UTC is 08:07 local on now's day; the hour keeps its leading zero.
        QTest::newRow("leading zeros")
            << QDateTime(QDate(2026, 6, 15), QTime(20, 7), Qt::UTC) << now << "08:07";
    }
    void formatDate() {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(DriveBrowserRules::formatDate(time, now), text);
    }

    // Each row checks the icon name and colour iconFor gives. Folders get the folder icon whatever
    // their name ends in; for files only the text after the last dot counts, compared without
    // case.
    void iconFor_data() {
        QTest::addColumn<WebDAVItem>("item");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        const QColor green(0x16, 0xA3, 0x4A), red(0xDC, 0x26, 0x26), blue(0x3E, 0xAB, 0xDF),
            orange(0xD9, 0x77, 0x06);
        QTest::newRow("folder") << folder("x.png") << "folder" << QColor(0xFD, 0xA4, 0x01);
        QTest::newRow("upper-case picture") << file("PHOTO.JPG") << "image" << green;
        QTest::newRow("avif") << file("a.avif") << "image" << green;
        QTest::newRow("film") << file("clip.webm") << "movie" << red;
        QTest::newRow("page") << file("Index.HTM") << "public" << blue;
        QTest::newRow("style") << file("site.css") << "palette" << blue;
        QTest::newRow("data") << file("x.json") << "data_object" << orange;
        QTest::newRow("markdown") << file("notes.MD") << "description" << orange;
        QTest::newRow("pdf") << file("a.pdf") << "picture_as_pdf" << red;
        QTest::newRow("archive") << file("a.tar.gz") << "folder_zip" << QColor(0x60, 0x7D, 0x8B);
        QTest::newRow("font") << file("a.woff2") << "font_download" << QColor(0x2D, 0x2B, 0x55);
        // Only the last suffix decides: bak matches no row, so the generic icon is given, just as
        // for a name with no dot; for a.tar.gz the suffix gz picks the archive icon.
        QTest::newRow("suffix only as an ending")
            << file("png.txt.bak") << "insert_drive_file" << QColor(0x9E, 0x9E, 0x9E);
        QTest::newRow("no suffix")
            << file("Makefile") << "insert_drive_file" << QColor(0x9E, 0x9E, 0x9E);
        // svg is matched by the image row before any later row that could also list it.
        QTest::newRow("first matching row wins") << file("a.svg") << "image" << green;
        // A trailing dot leaves an empty suffix, which matches no row.
        QTest::newRow("ends with a dot")
            << file("a.png.") << "insert_drive_file" << QColor(0x9E, 0x9E, 0x9E);
        // "İ" lower-cases to two characters; the suffix still decides.
        QTest::newRow("letter that grows when lower-cased") << file("İ.JPEG") << "image" << green;
    }
    void iconFor() {
        QFETCH(WebDAVItem, item);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        // The colour comes back as an rgb value and is compared as a QColor with the expected one.
        const DriveIcon got = DriveBrowserRules::iconFor(item);
        QCOMPARE(got.name, icon);
        QCOMPARE(QColor::fromRgb(got.rgb), color);
    }

    // Folders come before files; within each group names compare by their lower-cased UTF-16 code
    // units, not by locale rules: _ (0x5F) sorts before a (0x61), é (0xE9) after f, and 1 before
    // 9, so 10 precedes 9.
    void rowOrder_data() {
        QTest::addColumn<QList<WebDAVItem>>("items");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("folders first, case ignored")
            << QList<WebDAVItem>{file("b.txt"), folder("z"), file("A.txt")}
            << QStringList{"z", "A.txt", "b.txt"};
        QTest::newRow("compared lower-cased")
            << QList<WebDAVItem>{folder("b"), file("a"), folder("A2"), folder("_x")}
            << QStringList{"_x", "A2", "b", "a"}; // "a2" comes after "_x" once lower-cased
        QTest::newRow("code order, not the language's")
            << QList<WebDAVItem>{file("é.txt"), file("f.txt"), file("E.txt")}
            << QStringList{"E.txt", "f.txt", "é.txt"};
        QTest::newRow("digits before letters")
            << QList<WebDAVItem>{file("b"), file("10"), file("9")} << QStringList{"10", "9", "b"};
    }
    void rowOrder() {
        QFETCH(QList<WebDAVItem>, items);
        QFETCH(QStringList, order);
        QStringList names;
        // sorted gives back the ordered rows, which are compared by name only.
        for (const WebDAVItem& item : DriveBrowserRules::sorted(items)) {
            names.append(item.name);
        }
        QCOMPARE(names, order);
    }

    // With no quota, used is the sum of item sizes: 1000 + 48576 + 0 for the folder = 49576. With
    // no plan the name picks the limit, and a name with no known limit falls back to 104857600
    // bytes, 100 MiB.
    void strip_data() {
        QTest::addColumn<std::optional<DroviPlan>>("plan");
        QTest::addColumn<std::optional<WebDAVQuota>>("quota");
        QTest::addColumn<QString>("planName");
        QTest::addColumn<QList<WebDAVItem>>("items");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("warning");
        const QList<WebDAVItem> folderItems{file("a", 1000), file("b", 48576), folder("c")};
        const auto planOf = [](const char* name, qint64 bytes) {
            return std::optional<DroviPlan>(DroviPlan{QLatin1String(name), bytes});
        };
        const auto quotaOf = [](qint64 used) {
            return std::optional<WebDAVQuota>(WebDAVQuota{used});
        };
        QTest::newRow("nothing known: folder against 100 MiB")
            << std::optional<DroviPlan>() << std::optional<WebDAVQuota>() << "free" << folderItems
            << qint64(49576) << qint64(104857600) << 49576.0 / 104857600 << false;
        // A quota's used figure replaces the item sum, and startup maps to a 1 GiB limit: GiB / 2
        // over GiB gives 0.5.
        QTest::newRow("known plan name")
            << std::optional<DroviPlan>() << quotaOf(GiB / 2) << "startup" << folderItems << GiB / 2
            << GiB << 0.5 << false;
        // A quota of 0 still wins over the 49576 bytes of the items; gold gets the fallback limit.
        QTest::newRow("unknown plan name")
            << std::optional<DroviPlan>() << quotaOf(0) << "gold" << folderItems << qint64(0)
            << qint64(104857600) << 0.0 << false;
        // A plan's own byte count overrides the name: 500 / 1000 = 0.5 although planName is brand.
        QTest::newRow("plan status wins over its name")
            << planOf("free", 1000) << quotaOf(500) << "brand" << folderItems << qint64(500)
            << qint64(1000) << 0.5 << false;
        // A limit of 0 would divide by zero; the ratio is 0 and no warning is raised.
        QTest::newRow("limit 0: empty bar") << planOf("x", 0) << quotaOf(10) << "x" << folderItems
                                            << qint64(10) << qint64(0) << 0.0 << false;
        // 250 / 100 = 2.5 is capped at 1.0 and warns.
        QTest::newRow("above the limit: full and red")
            << planOf("free", 100) << quotaOf(250) << "free" << folderItems << qint64(250)
            << qint64(100) << 1.0 << true;
        // The warning needs a ratio strictly above 0.8: 800 / 1000 does not warn, 801 / 1000 does.
        QTest::newRow("exactly 0.8 is no warning")
            << planOf("free", 1000) << quotaOf(800) << "free" << folderItems << qint64(800)
            << qint64(1000) << 0.8 << false;
        QTest::newRow("just above 0.8 warns")
            << planOf("free", 1000) << quotaOf(801) << "free" << folderItems << qint64(801)
            << qint64(1000) << 0.801 << true;
        const qint64 largest = std::numeric_limits<qint64>::max();
        // Two maximal sizes plus 1 would overflow qint64; the sum stops at the largest value,
        // whose ratio against 100 MiB caps at 1.0.
        QTest::newRow("sizes that would wrap stay at the largest count")
            << std::optional<DroviPlan>() << std::optional<WebDAVQuota>() << "free"
            << QList<WebDAVItem>{file("a", largest), file("b", largest), file("c", 1)} << largest
            << qint64(104857600) << 1.0 << true;
    }
    void strip() {
        QFETCH(std::optional<DroviPlan>, plan);
        QFETCH(std::optional<WebDAVQuota>, quota);
        QFETCH(QString, planName);
        QFETCH(QList<WebDAVItem>, items);
        const DriveStripFigures figures =
            DriveBrowserRules::stripFigures(plan, quota, planName, items);
        QTEST(figures.used, "used");
        QTEST(figures.limit, "limit");
        QFETCH(double, ratio);
        // Ratios come from a division, so they are compared within 1e-12, and the computed ratio
        // is printed on failure.
        QVERIFY2(qAbs(figures.ratio - ratio) < 1e-12, qPrintable(QString::number(figures.ratio)));
        QTEST(figures.warning, "warning");
    }
};

QTEST_GUILESS_MAIN(TestDriveBrowserRules)
#include "tst_drive_browser_rules.moc"
