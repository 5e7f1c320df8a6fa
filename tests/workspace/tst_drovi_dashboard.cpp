// The drive browser on screen over a real WebDAV drive (rclone serve webdav): listing, rows,
// breadcrumb, strip, the editor and its round trips compared byte for byte on the server's
// disk, delete, new folder, upload, the settings tab and the frame.
#include "core/registry.h"
#include "core/ui/app_button.h"
#include "core/ui/dialogs.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/plain_text.h"
#include "core/ui/snack.h"
#include "core/ui/theme_ext.h"
#include "drive/webdav_service.h"
#include "platform/file_picker.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/headless_browser.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/unwritable_settings.h"
#include "support/webdav_server.h"
#include "workspace/screens/drive_items_model.h"
#include "workspace/screens/drive_row_delegate.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/elided_label.h"
#include "workspace/screens/file_editor_dialog.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>
#include <QtTest>
#include <functional>

using namespace std::chrono_literals;

namespace {

// The files every case starts from, by path below the drive's root.
const QList<std::pair<QString, QByteArray>> fixtureFiles = {
    {"quelta/guide.md", "# Read only\n"},
    {"Index.html", "<h1>upper</h1>\n"},
    {"index.html", "<html>\r\n<body>Hi</body>\r\n</html>\r\n"},
    {"a b.txt", "blank in the name\n"},
    {"100%.txt", "percent\n"},
    {"#tag.txt", "hash\n"},
    {"Grüße.txt", "Grüße aus Köln\n"},
    {"empty.txt", ""},
    {"crlf.txt", "one\r\ntwo\r\nthree\r\n"},
    {"lonecr.txt", "one\rtwo\r"},
    {"bom.txt", "\xEF\xBB\xBF"
                "marked\n"},
    {"special.txt", "a\xC2\xA0"
                    "b\xE2\x80\xA8"
                    "c\xE2\x80\xA9"
                    "d\n"},
    {"invalid.txt", "caf\xE9\n"},
    {"photo.png", "\x89PNG"},
    {"photo.PNG", "\x89PNG"},
    {"photo.jpg", "\xFF\xD8"},
    {"notes.md", "# Notes\n"},
    {"notes.MD", "# Upper\n"},
    {"<b>bold<i>.txt", "markup in the name\n"},
    {"sub/inner.txt", "inside\n"},
    {"sub/deeper/leaf.txt", "leaf\n"},
};
// Name of the folder that initTestCase fills with manyEntries empty files;
// tenThousandEntriesScrollToTheEnd builds the same folder on a second server of its own.
const QString manyFolder = QStringLiteral("many");
// The entry names pad the index to five digits, so entry-00000.txt to entry-09999.txt sort as
// strings in the order they were made, and the last row is entry-09999.txt.
constexpr int manyEntries = 10000;

// Parent folders are made first, so a path such as "sub/deeper/leaf.txt" can be written into an
// empty root. A failed open records the failure and returns from this helper only; the calling
// case goes on, already marked failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened gives the marker "<missing>" rather than an empty array, so a
// missing file never compares equal to the empty bytes expected of empty.txt.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file dialog's part, played by the test.
class ScriptedFilePicker : public FilePicker {
public:
    // Each call is counted, and whatever `next` holds is handed back; a reset `next` plays a
    // dialog the user cancelled. The parent widget is not looked at.
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget*) override {
        ++asked;
        co_return next;
    }
    // What the next pick returns; each case sets it before it starts an upload.
    std::optional<PickedFile> next;
    // The number of picks so far, which lets a case wait for a cancelled pick to have happened.
    int asked = 0;
};

// Whether a label of `window` shows `text` where nothing covers it.
bool shownOnTop(QWidget& window, const QString& text) {
    // Only labels that are visible and whose text matches exactly are tried. For each, the window
    // is hit-tested at the label's centre, and only when the label itself is the widget found
    // there does it count, so a label hidden under the editor or another overlay gives false.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text) {
            const QWidget* top = window.childAt(label->mapTo(&window, label->rect().center()));
            if (top == label) {
                return true;
            }
        }
    }
    return false;
}

// Types `text` at the end of the editor's text.
void typeAtEnd(FileEditorDialog* editor, const QString& text) {
    // The cursor is moved to the end first because keys go in at the cursor, which sits at the
    // start of an opened file (typing "draft-" into notes.md gives "draft-# Notes\n").
    QTextCursor cursor = editor->field()->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->field()->setTextCursor(cursor);
    QTest::keyClicks(editor->field(), text);
}

// Every top-level window and all of its descendants are searched, and the first visible widget of
// type T is returned. An empty `name` matches any object name. Because nullptr comes back when
// nothing matches, the call can sit inside QTRY_VERIFY and be polled until the overlay shows or
// goes.
template <typename T> T* visibleOverlay(const QString& name = {}) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (T* overlay : window->findChildren<T*>()) {
            if (overlay->isVisible() && (name.isEmpty() || overlay->objectName() == name)) {
                return overlay;
            }
        }
    }
    return nullptr;
}

// A window with the drive browser on it, connected to `server`.
struct Browser {
    // The steps run in order: the fake backend serves the hosts, the recording opener and the
    // scripted picker go into the registry, the drive is connected and awaited, and only then is
    // the page built and shown. The registry owns the opener and the picker through unique_ptr;
    // the raw pointers kept here steer them. If the connect fails, QVERIFY leaves the constructor
    // early with `page` still null, and the wait in settle() then times out. `api` takes
    // `backend`, which is declared before it, so the backend exists when the api is built.
    explicit Browser(WebDavServer& server, bool dark = false, QSize size = {1000, 760})
        : api(backend), screen(dark, size) {
        backend.useAsHosts();
        opener = new RecordingUrlOpener(false);
        Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
        picker = new ScriptedFilePicker;
        Registry::instance().setFilePicker(std::unique_ptr<FilePicker>(picker));
        QVERIFY(awaitTask(WebDAVService::instance().connect(
            server.url(), server.user(), server.password(), QStringLiteral("Demo shop"),
            QStringLiteral("page-1"))));
        page = new DroviDashboardPage(0);
        screen.show(page);
        QTRY_VERIFY(page->isVisible());
        settle();
    }
    // Resetting the service singleton means the next case's connect starts from nothing. The
    // members are destroyed after this body, in reverse order of declaration.
    ~Browser() { WebDAVService::resetInstance(); }
    // Until no listing runs and the plan and quota have arrived.
    void settle() const {
        // The first wait allows 20 s for the first listing. The pause and the second wait also
        // cover a load that starts just after the first one ends, so a case never reads rows or
        // the strip half-way.
        QTRY_VERIFY_WITH_TIMEOUT(page && !page->loading(), 20000);
        QTest::qWait(50);
        QTRY_VERIFY(page && !page->loading());
    }
    // Names in the model's row order, which is the order the list shows.
    QStringList rowNames() const {
        QStringList names;
        for (int i = 0; i < page->model()->rowCount(); ++i) {
            names.append(page->model()->row(i).item.name);
        }
        return names;
    }
    // Gives -1 for a name that is not listed, since indexOf finds nothing.
    int rowOf(const QString& name) const { return int(rowNames().indexOf(name)); }
    // Scrolling to the row first keeps its rectangle inside the viewport, so a click at it lands
    // on the row even in the long listing.
    QRect rowRect(const QString& name) const {
        const QModelIndex index = page->model()->index(rowOf(name));
        page->listView()->scrollTo(index);
        return page->listView()->visualRect(index);
    }
    // The click goes 100 px to the left of the centre so that it stays clear of the menu area at
    // the row's right end and opens the item rather than its menu.
    void tapRow(const QString& name) const {
        QVERIFY2(rowOf(name) >= 0, qPrintable(name));
        QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {},
                          rowRect(name).center() - QPoint(100, 0));
    }
    // The click lands in the middle of the rectangle the delegate keeps for the menu. Gives the
    // page's menu named "rowMenu", or nullptr when the click opened none (an ordinary folder opens
    // instead).
    QMenu* openRowMenu(const QString& name) const {
        const QRect rect = rowRect(name);
        QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {},
                          DriveRowDelegate::menuRect(rect).center());
        return page->findChild<QMenu*>(QStringLiteral("rowMenu"));
    }
    QString snack() const { return screen.snack(); }
    // Looks up a child of the page by object name; T is QPushButton unless the caller names
    // another type.
    template <typename T = QPushButton> T* find(const QString& name) const {
        return page->findChild<T*>(name);
    }
    // The button may exist before its tab is laid out, so the click waits until it is visible; a
    // missing button fails the case with its name.
    void click(const QString& name) const {
        auto* button = page->findChild<QAbstractButton*>(name);
        QVERIFY2(button, qPrintable(name));
        QTRY_VERIFY2(button->isVisible(), qPrintable(name)); // shown once the tab is laid out
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Taps the row and waits for its editor (none when it does not open).
    FileEditorDialog* openEditor(const QString& name) const {
        tapRow(name);
        QElapsedTimer clock;
        clock.start();
        while (!(page->editor() && page->editor()->isVisible()) && clock.elapsed() < 10000) {
            QTest::qWait(10);
        }
        return page->editor();
    }
    // A crumb that cannot be tapped gets a "*" after its text, so at /sub/deeper/ the list reads
    // "Site root", "sub", "deeper*".
    QStringList crumbs() const {
        QStringList texts;
        for (QPushButton* crumb : page->findChildren<QPushButton*>(QStringLiteral("crumb"))) {
            texts.append(crumb->text() + (crumb->property("tappable").toBool() ? "" : "*"));
        }
        return texts;
    }
    // TestEnv supplies the console and the secure store that the cases read through `env`.
    TestEnv env;
    FakeBackend backend;
    FakeDroviApi api;
    ScreenWindow screen;
    // Owned by the registry; the pointer lets a case hold, fail or read the opened URLs.
    RecordingUrlOpener* opener = nullptr;
    // Owned by the registry; a case sets `next` on it before an upload.
    ScriptedFilePicker* picker = nullptr;
    // A QPointer turns null when the page is deleted, which the disconnect cases wait for with
    // QTRY_VERIFY(!b.page).
    QPointer<DroviDashboardPage> page;
};

} // namespace

// One WebDAV server runs for the whole run; init() puts its tree back before each case, so the
// cases do not depend on each other's files.
class TestDroviDashboard : public QObject {
    Q_OBJECT

    std::unique_ptr<WebDavServer> server;

    // Maps a path below the drive's root to the file on the server's disk, which is how the cases
    // check what really got written.
    QString onDisk(const QString& relative) const { return server->filePath(relative); }

private slots:
    // The server is started once for all cases and fails the run at the start with its own error
    // text. The loop fills the many-entries folder, making the folder again before each file.
    void initTestCase() {
        server = std::make_unique<WebDavServer>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        for (int i = 0; i < manyEntries; ++i) {
            QFile file(
                onDisk(manyFolder + QStringLiteral("/entry-%1.txt").arg(i, 5, 10, QChar('0'))));
            QDir().mkpath(onDisk(manyFolder));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    // Init runs before each case (and before each data row), so every case sees the fixture tree,
    // whatever the previous one wrote, deleted or made.
    void init() {
        // Every case starts from the same tree; what a case created goes.
        for (const QFileInfo& entry :
             QDir(server->root())
                 .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            // Folders go with their contents; files one by one.
            if (entry.isDir()) {
                QDir(entry.filePath()).removeRecursively();
            } else {
                QFile::remove(entry.filePath());
            }
        }
        // Parent folders such as quelta, sub and sub/deeper come into being through writeFile.
        for (const auto& [path, bytes] : fixtureFiles) {
            writeFile(onDisk(path), bytes);
        }
    }
    // Stops the shared server once every case has run.
    void cleanupTestCase() { server.reset(); }

    // QtTest runs these slots in the order they are declared, and each *_data slot feeds its rows
    // to the slot of the same name without the suffix.
    void rootListsRowsInOrderWithCountAndStrip();
    void rowsShowLockChevronAndMenu();
    void rowSquareShowsTintAndIcon_data();
    void rowSquareShowsTintAndIcon();
    void breadcrumbJumpsAndMarksTheLastCrumb();
    void folderPathWithoutSlashOpensWithOne();
    void openAndSaveUnchangedKeepsEveryByte_data();
    void openAndSaveUnchangedKeepsEveryByte();
    void editedFileKeepsItsLineEndings();
    void unreadableFileOffersNoSave_data();
    void unreadableFileOffersNoSave();
    void longLinesOpenReadOnlyWithANote_data();
    void longLinesOpenReadOnlyWithANote();
    void picturesByExactSuffix_data();
    void picturesByExactSuffix();
    void markdownOffersTheHandToTheAgent_data();
    void markdownOffersTheHandToTheAgent();
    void changedEditorAsksBeforeDiscarding();
    void saveIntoReadOnlyFolderKeepsTheEditor();
    void textTypedDuringASaveIsNeverDropped();
    void changedTextOfTheSameLengthAsks();
    void everyRoadAsksBeforeDroppingChanges_data();
    void everyRoadAsksBeforeDroppingChanges();
    void fileChangedOnTheDriveAsksBeforeOverwriting();
    void keysGoIntoTheText_data();
    void keysGoIntoTheText();
    void missingAndEmptyFilesOpenEmptyAndSave();
    void fileAboveTheLimitIsNotDownloaded();
    void deleteAsksAndRemoves();
    void newFolderTrimsAndRefusesDotNames();
    void uploadStreamsFromThePath();
    void uploadFailuresShowTheirText_data();
    void uploadFailuresShowTheirText();
    void failedListingKeepsRowsAndTellsWhy();
    void stripUsesPlanAndQuota();
    void settingsTabShowsConnectionAndPlan();
    void disconnectPutsTheSiteListInPlace();
    void failedDisconnectKeepsTheConnection_data();
    void failedDisconnectKeepsTheConnection();
    void frameTabsAndButtons();
    void navigationIconsFollowTheTabAndTheme();
    void visitSiteThroughTheOpener();
    void aFailingVisitIsLoggedAndShownWhileTheScreenLives_data();
    void aFailingVisitIsLoggedAndShownWhileTheScreenLives();
    void tenThousandEntriesScrollToTheEnd();
    void narrowWindowKeepsEveryRowAction_data();
    void narrowWindowKeepsEveryRowAction();
    // Last: it puts the root's plain-text rule in force for the rest of the run.
    void namesShowAsWritten();
    void screenshots_data();
    void screenshots();
};

// Checks the root listing: folders first, then files sorted without regard to case, the item
// count, and the strip's icon, plan and site.
void TestDroviDashboard::rootListsRowsInOrderWithCountAndStrip() {
    Browser b(*server);
    // The two fixture folders are quelta and sub, and they come before every file.
    const QStringList names = b.rowNames();
    // Folders first, then files by lower-cased name; Index.html and index.html tie.
    QCOMPARE(names.mid(0, 2), (QStringList{"quelta", "sub"}));
    QStringList files = names.mid(2);
    // The expected files are the fixture paths that hold no "/", the ones directly in the root: 18
    // files.
    QStringList expected;
    for (const auto& [path, bytes] : fixtureFiles) {
        if (!path.contains(u'/')) {
            expected.append(path);
        }
    }
    // Only the count and the order are checked, not the exact sequence, because Index.html and
    // index.html lower-case to the same key and may come in either order.
    QCOMPARE(files.size(), expected.size());
    // "<=" rather than "<" lets names that tie after lower-casing stand side by side.
    for (qsizetype i = 1; i < files.size(); ++i) {
        QVERIFY2(files[i - 1].toLower() <= files[i].toLower(), qPrintable(files[i]));
    }
    // The count takes in folders too: 2 folders and 18 files give "20 items".
    QCOMPARE(b.find<QLabel>("itemCount")->text(), QStringLiteral("%1 items").arg(names.size()));
    // At the root the strip shows the "public" icon and the visit button; inside quelta it shows
    // "cloud".
    QCOMPARE(b.find<QLabel>("stripIcon")->property("icon").toString(), QStringLiteral("public"));
    QVERIFY(b.find("visitSiteButton")->isVisible());
    QCOMPARE(b.find<QLabel>("stripPlan")->text(), QStringLiteral("FREE"));
    QCOMPARE(b.find<ElidedLabel>("dashboardSite")->text(), QStringLiteral("Demo shop"));
    // The strip names the site by the server's user.
    QCOMPARE(b.find<ElidedLabel>("stripSite")->text(), server->user());
    // The markup in a name is a name.
    QVERIFY(names.contains("<b>bold<i>.txt"));
}

// Checks each row's trailing mark, the lock after a read-only folder's name, that a click where an
// ordinary folder's menu would be opens it, and a file's menu.
void TestDroviDashboard::rowsShowLockChevronAndMenu() {
    Browser b(*server);
    // Looks a row up by name on each call, so it reads whatever folder is listed at the time.
    const auto row = [&](const QString& name) {
        return b.page->model()->row(b.rowOf(name));
    };
    QCOMPARE(row("quelta").trailing, DriveItemsModel::Trailing::chevron);
    QVERIFY(row("quelta").readOnly);
    QCOMPARE(row("crlf.txt").trailing, DriveItemsModel::Trailing::menu);
    QCOMPARE(b.page->model()->subtitle(b.rowOf("sub")), QStringLiteral("Folder"));
    // The lock is painted after the read-only folder's name, and after no other name.
    QCOMPARE(row("sub").trailing, DriveItemsModel::Trailing::chevron);
    QVERIFY(!row("sub").readOnly);
    // Measures the ink past the end of the name. The band starts 62 px into the row (the 16 px
    // margin, the 40 px square and a 6 px gap) and ends 3 px before the menu area, over the upper
    // half where the name sits. Background is taken at the band's top-right corner; the first and
    // last columns holding any other pixel bound the ink, and the name's width in the row font is
    // taken off. A name 40 px wide whose ink spans 58 px leaves 18 px, enough for a lock.
    const auto inkAfterName = [&](const QString& name) {
        const QRect rect = b.rowRect(name);
        const QImage shot = b.page->listView()->viewport()->grab().toImage();
        const QRect band(rect.left() + 16 + 40 + 6, rect.top() + 4,
                         DriveRowDelegate::menuRect(rect).left() - rect.left() - 16 - 40 - 8,
                         rect.height() / 2 - 4);
        const QRgb background = shot.pixel(band.right(), band.top());
        int first = -1;
        int last = -1;
        for (int x = band.left(); x <= band.right(); ++x) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                if (shot.pixel(x, y) != background) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
            }
        }
        const QFontMetrics metrics(ThemeExt::theme(b.page).textFont(11.5, QFont::DemiBold));
        return last - first - metrics.horizontalAdvance(name);
    };
    // At least 12 px after "quelta" means something is drawn after the name; at most 3 px after
    // "sub" leaves room only for the glyphs' own side bearings.
    QVERIFY2(inkAfterName("quelta") >= 12, qPrintable(QString::number(inkAfterName("quelta"))));
    QVERIFY2(inkAfterName("sub") <= 3, qPrintable(QString::number(inkAfterName("sub"))));
    // An ordinary folder has no menu: a click where it would be opens the folder.
    QTest::mouseClick(b.page->listView()->viewport(), Qt::LeftButton, {},
                      DriveRowDelegate::menuRect(b.rowRect("sub")).center());
    b.settle();
    QVERIFY(!b.page->findChild<QMenu*>(QStringLiteral("rowMenu")));
    QCOMPARE(b.page->currentPath(), QStringLiteral("/sub/"));
    // Back to the root, whose rows the next checks need.
    b.page->jumpTo(-1);
    b.settle();
    // crlf.txt holds "one\r\ntwo\r\nthree\r\n", which is 3+2+3+2+5+2 = 17 bytes, so its subtitle
    // ends in " · 17.0 B".
    QVERIFY(b.page->model()->subtitle(b.rowOf("crlf.txt")).endsWith(QStringLiteral(" · 17.0 B")));
    b.tapRow("quelta");
    b.settle();
    QCOMPARE(b.page->currentPath(), QStringLiteral("/quelta/"));
    QCOMPARE(b.rowNames(), QStringList{"guide.md"});
    // A file in the read-only folder has no trailing mark at all, so it gets neither a chevron nor
    // a menu.
    QCOMPARE(row("guide.md").trailing, DriveItemsModel::Trailing::none);
    QVERIFY(row("guide.md").readOnly);
    QCOMPARE(b.find<QLabel>("itemCount")->text(), QStringLiteral("1 item"));
    QCOMPARE(b.find<QLabel>("stripIcon")->property("icon").toString(), QStringLiteral("cloud"));

    // The menu of a file: open and delete.
    b.click("tabDrive");
    b.page->jumpTo(-1);
    b.settle();
    QMenu* menu = b.openRowMenu("crlf.txt");
    QVERIFY(menu);
    QStringList entries;
    // Each entry is written as its data and its text, so the comparison checks both the action's
    // key and its label, and their order.
    for (QAction* action : menu->actions()) {
        entries.append(action->data().toString() + u'=' + action->text());
    }
    QCOMPARE(entries, (QStringList{"open=Open", "delete=Delete"}));
    // The first entry is Open; triggering it opens the editor on that file.
    menu->actions().first()->trigger();
    QTRY_VERIFY(b.page->editor() && b.page->editor()->isVisible());
    QCOMPARE(b.page->editor()->item().name, QStringLiteral("crlf.txt"));
}

// One row for a folder, a text file and a page in each of the two themes, each with the colour its
// icon is expected to show.
void TestDroviDashboard::rowSquareShowsTintAndIcon_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("color");
    for (const bool dark : {false, true}) {
        const char* theme = dark ? "dark" : "light";
        QTest::addRow("folder, %s", theme) << dark << "sub" << QColor(0xFD, 0xA4, 0x01);
        QTest::addRow("text, %s", theme) << dark << "crlf.txt" << QColor(0xD9, 0x77, 0x06);
        QTest::addRow("page, %s", theme) << dark << "index.html" << QColor(0x3E, 0xAB, 0xDF);
    }
}

// Checks a row's coloured square: a faint tint of the icon colour over the background, rounded
// corners, and the glyph drawn in the icon colour.
void TestDroviDashboard::rowSquareShowsTintAndIcon() {
    QFETCH(bool, dark);
    QFETCH(QString, name);
    QFETCH(QColor, color);
    Browser b(*server, dark);
    // The page as it shows, the list's transparent background included.
    const QRect inView = b.rowRect(name);
    // The row's rectangle is mapped from the viewport into page coordinates, because the shot
    // below is of the whole page.
    const QRect row(b.page->listView()->viewport()->mapTo(b.page, inView.topLeft()), inView.size());
    const QImage shot = b.page->grab().toImage();
    const auto at = [&](int x, int y) {
        return shot.pixelColor(row.left() + x, row.top() + y);
    };
    // Two colours count as near when each channel differs by no more than `slack`.
    const auto near = [](const QColor& a, const QColor& b, int slack) {
        return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
               std::abs(a.blue() - b.blue()) <= slack;
    };
    // The square is 40 px from x 16, centred in the 64 px row, with rounded corners.
    const QColor ground = at(4, row.height() / 2);
    // Blends a channel of the icon colour over the background at an alpha of 0x24 out of 255. For
    // 0xFD over a white 255: (253*36 + 255*219)/255 = 64953/255, which is 254 in integer division.
    const auto over = [&](int a, int b) {
        return (a * 0x24 + b * (255 - 0x24)) / 255;
    };
    const QColor tint(over(color.red(), ground.red()), over(color.green(), ground.green()),
                      over(color.blue(), ground.blue()));
    // In a 64 px row the 40 px square starts (64 - 40)/2 = 12 px from the top.
    const int top = (row.height() - 40) / 2;
    // Points 3 px inside the top edge and the left edge, each half-way along, must show the tint
    // within 3 per channel.
    QVERIFY2(near(at(16 + 20, top + 3), tint, 3), qPrintable(at(16 + 20, top + 3).name()));
    QVERIFY2(near(at(16 + 3, top + 20), tint, 3), qPrintable(at(16 + 3, top + 20).name()));
    // Outside the rounded corner the row's own background shows.
    QVERIFY2(near(at(16, top), ground, 3), qPrintable(at(16, top).name()));
    // The glyph in the icon's colour, in the middle of the square.
    int inColor = 0;
    // The middle 22 by 22 px are counted for pixels within 24 per channel of the icon colour; 20
    // or more such pixels mean the glyph is drawn.
    for (int y = top + 9; y < top + 31; ++y) {
        for (int x = 16 + 9; x < 16 + 31; ++x) {
            inColor += near(at(x, y), color, 24) ? 1 : 0;
        }
    }
    QVERIFY2(inColor >= 20, qPrintable(QString::number(inColor)));
}

// Walks down two folders by their rows, then back up by the crumbs.
void TestDroviDashboard::breadcrumbJumpsAndMarksTheLastCrumb() {
    Browser b(*server);
    QCOMPARE(b.crumbs(), QStringList{"Site root*"});
    b.tapRow("sub");
    b.settle();
    b.tapRow("deeper");
    b.settle();
    QCOMPARE(b.page->currentPath(), QStringLiteral("/sub/deeper/"));
    QCOMPARE(b.crumbs(), (QStringList{"Site root", "sub", "deeper*"}));
    QCOMPARE(b.rowNames(), QStringList{"leaf.txt"});
    // The last crumb does nothing; "sub" jumps to /sub/.
    auto crumbs = b.page->findChildren<QPushButton*>(QStringLiteral("crumb"));
    // The crumbs were found before any jump; tapping the last one must not start a listing, which
    // is checked at once with no waiting.
    QTest::mouseClick(crumbs.last(), Qt::LeftButton);
    QVERIFY(!b.page->loading());
    // The second crumb is "sub", which jumps back to /sub/.
    QTest::mouseClick(crumbs[1], Qt::LeftButton);
    b.settle();
    QCOMPARE(b.page->currentPath(), QStringLiteral("/sub/"));
    QCOMPARE(b.rowNames(), (QStringList{"deeper", "inner.txt"}));
    // The crumbs are looked up again, since the jump to /sub/ rebuilt them; the first one leads to
    // the root.
    QTest::mouseClick(b.page->findChildren<QPushButton*>(QStringLiteral("crumb")).first(),
                      Qt::LeftButton);
    b.settle();
    QCOMPARE(b.page->currentPath(), QStringLiteral("/"));
}

// Names of folders and files are shown as written: in the breadcrumb (where "&" would mark a
// shortcut), in a row's tooltip and in the titles' tooltips of the editor and the picture, with
// the plain-text rule of the root in force.
void TestDroviDashboard::namesShowAsWritten() {
    // From here on the plain-text rule of the root holds for every widget, which is why this slot
    // runs next to last.
    PlainText::enforceEverywhere();
    // The files are written before the browser lists the root, so R&D shows among its rows.
    writeFile(onDisk("R&D/sub/x.txt"), "x");
    writeFile(onDisk("R&D/<h1>big.txt"), "big");
    writeFile(onDisk("R&D/<h1>p.png"), "png");
    Browser b(*server);
    b.tapRow("R&D");
    b.settle();
    b.tapRow("sub");
    b.settle();
    QCOMPARE(b.page->currentPath(), QStringLiteral("/R&D/sub/"));
    QPushButton* crumb = nullptr;
    // The crumb with jumpIndex 0 is the one for R&D, as the click on it further down lands in
    // /R&D/.
    for (QPushButton* each : b.page->findChildren<QPushButton*>(QStringLiteral("crumb"))) {
        if (each->property("jumpIndex").toInt() == 0) {
            crumb = each;
        }
    }
    QVERIFY(crumb);
    // The button lays out and draws its text with "&" taken as a shortcut mark.
    QCOMPARE(crumb->fontMetrics().size(Qt::TextShowMnemonic, crumb->text()),
             crumb->fontMetrics().size(0, QStringLiteral("R&D")));
    // The text marks no shortcut, so Alt+D below must leave the path alone.
    QVERIFY(QKeySequence::mnemonic(crumb->text()).isEmpty());
    QTest::keyClick(&b.screen.window(), Qt::Key_D, Qt::AltModifier);
    QTest::qWait(50);
    QCOMPARE(b.page->currentPath(), QStringLiteral("/R&D/sub/"));
    QTest::mouseClick(crumb, Qt::LeftButton);
    b.settle();
    QCOMPARE(b.page->currentPath(), QStringLiteral("/R&D/"));

    // What a tooltip shows: its text, laid out as the tip's label takes it.
    const auto tipShown = [](QWidget* widget, QPoint at) -> QString {
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &help);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* tip = qobject_cast<QLabel*>(top);
            if (tip && top->inherits("QTipLabel") && top->isVisible()) {
                const bool rich =
                    tip->textFormat() == Qt::RichText ||
                    (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(tip->text()));
                QTextDocument shown;
                rich ? shown.setHtml(tip->text()) : shown.setPlainText(tip->text());
                QToolTip::hideText();
                return shown.toPlainText();
            }
        }
        return QStringLiteral("<no tooltip>");
    };
    // A tooltip that treated the name as markup would not show "<h1>" in its plain text.
    QCOMPARE(tipShown(b.page->listView()->viewport(), b.rowRect("<h1>big.txt").center()),
             QStringLiteral("/R&D/<h1>big.txt"));
    FileEditorDialog* editor = b.openEditor("<h1>big.txt");
    QVERIFY(editor);
    auto* title = editor->findChild<QLabel*>("editorTitle");
    QCOMPARE(tipShown(title, title->rect().center()), QStringLiteral("Editing: <h1>big.txt"));
    editor->closeWith({});
    QTRY_VERIFY(!b.page->editor());
    b.tapRow("<h1>p.png");
    AppDialog* picture = nullptr;
    // The assignment inside the macro keeps the dialog found on the poll that succeeded.
    QTRY_VERIFY((picture = visibleOverlay<AppDialog>("picturePreview")));
    auto* pictureTitle = picture->findChild<QLabel*>("pictureTitle");
    QCOMPARE(tipShown(pictureTitle, pictureTitle->rect().center()), QStringLiteral("<h1>p.png"));
}

// An item whose folder path has no trailing slash still opens at "/sub/" and lists that folder.
void TestDroviDashboard::folderPathWithoutSlashOpensWithOne() {
    Browser b(*server);
    WebDAVItem item;
    item.name = QStringLiteral("sub");
    item.path = QStringLiteral("/sub");
    item.isCollection = true;
    b.page->openItem(item);
    b.settle();
    QCOMPARE(b.page->currentPath(), QStringLiteral("/sub/"));
    QCOMPARE(b.rowNames(), (QStringList{"deeper", "inner.txt"}));
}

// Files whose bytes must survive a round trip: CR-LF and lone-CR endings, a byte order mark,
// special characters, non-ASCII text, and names with a blank, "%", "#" and markup.
void TestDroviDashboard::openAndSaveUnchangedKeepsEveryByte_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"index.html", "crlf.txt", "lonecr.txt", "bom.txt", "special.txt",
                             "Grüße.txt", "a b.txt", "100%.txt", "#tag.txt", "<b>bold<i>.txt"}) {
        QTest::newRow(name) << QString::fromUtf8(name);
    }
}

// Opens a file, saves it unchanged, and compares the written bytes with the fixture.
void TestDroviDashboard::openAndSaveUnchangedKeepsEveryByte() {
    QFETCH(QString, name);
    Browser b(*server);
    // The bytes are read before anything else writes the file, since the server copy is
    // overwritten below.
    const QByteArray original = readFile(onDisk(name));
    FileEditorDialog* editor = b.openEditor(name);
    QVERIFY(editor);
    QVERIFY(editor->canSave());
    // The editor uses Fira Code at 13 px.
    QCOMPARE(editor->field()->font().family(), QStringLiteral("Fira Code"));
    QCOMPARE(editor->field()->font().pixelSize(), 13);
    QVERIFY(editor->findChild<QLabel*>("editorTitle")->toolTip() == "Editing: " + name);
    // Something else lands on the server meanwhile: the save asks, and Overwrite writes the
    // editor's bytes.
    writeFile(onDisk(name), "changed meanwhile");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    AppDialog* question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((question = visibleOverlay<AppDialog>("fileChangedDialog")), 10000);
    QTest::mouseClick(ScreenWindow::action(question, "Overwrite"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!b.page->editor(), 10000);
    QCOMPARE(readFile(onDisk(name)), original);
    // Waits until the page no longer loads, before the browser is torn down.
    b.settle();
}

// Types two lines at the end of a CR-LF file and saves them.
void TestDroviDashboard::editedFileKeepsItsLineEndings() {
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor("crlf.txt");
    QVERIFY(editor);
    QTextCursor cursor = editor->field()->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->field()->setTextCursor(cursor);
    QTest::keyClicks(editor->field(), "four");
    // Return in a CR-LF file is written as "\r\n", and the last line is written with no ending
    // because none was typed.
    QTest::keyClick(editor->field(), Qt::Key_Return);
    QTest::keyClicks(editor->field(), "five\u00A0!");
    QVERIFY(editor->changed());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Straight after the click the save runs and Cancel is disabled, so the editor cannot be
    // closed part-way through the save.
    QVERIFY(editor->saving());
    QVERIFY(!editor->cancelButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!b.page->editor(), 10000);
    QCOMPARE(readFile(onDisk("crlf.txt")),
             QByteArray("one\r\ntwo\r\nthree\r\nfour\r\nfive\xC2\xA0!"));
}

// A file that is not UTF-8 and one in valid UTF-8 that the text field would not keep as it is.
void TestDroviDashboard::unreadableFileOffersNoSave_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not UTF-8") << "invalid.txt" << QByteArray("caf\xE9\n");
    // Valid UTF-8 that the text field does not hold unchanged: a noncharacter.
    QTest::newRow("U+FDD0") << "nonchar.txt"
                            << QByteArray("a\xEF\xB7\x90"
                                          "b\n");
}

// Each such file opens read-only behind a placeholder, offers no save, and is left untouched on
// the server.
void TestDroviDashboard::unreadableFileOffersNoSave() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    // Written before the browser starts, so the first listing shows it.
    writeFile(onDisk(name), bytes);
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor(name);
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("// Binary or unreadable content"));
    QVERIFY(!editor->canSave());
    QVERIFY(!editor->saveButton()->isVisible());
    QVERIFY(editor->field()->isReadOnly());
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!b.page->editor());
    QCOMPARE(readFile(onDisk(name)), bytes);
}

// A longest line exactly at the limit, one past it, and a line of a megabyte.
void TestDroviDashboard::longLinesOpenReadOnlyWithANote_data() {
    QTest::addColumn<int>("longest");
    QTest::newRow("the longest line edited") << int(FileEditorDialog::editableLineLimit);
    QTest::newRow("one character more") << int(FileEditorDialog::editableLineLimit + 1);
    QTest::newRow("one line of a megabyte") << (1 << 20);
}

// Builds a file whose middle line is exactly `longest` characters and checks whether the editor
// lets it be edited.
void TestDroviDashboard::longLinesOpenReadOnlyWithANote() {
    QFETCH(int, longest);
    QByteArray line;
    // Whole groups of ten digits are added until the line is long enough, then it is cut back: a
    // longest of 20001 grows to 20010 and ends at 20001.
    while (line.size() < longest) {
        line += "0123456789";
    }
    line.truncate(longest);
    const QByteArray bytes = "short first line\n" + line + "\nlast\n";
    writeFile(onDisk("long.css"), bytes);
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor("long.css");
    QVERIFY(editor);
    QPlainTextEdit* field = editor->field();
    auto* note = editor->findChild<QLabel*>("readOnlyNote");
    // At the limit the file is editable, no note shows, and the save is offered; nothing more is
    // checked for that row.
    if (longest <= FileEditorDialog::editableLineLimit) {
        QVERIFY(!field->isReadOnly());
        QVERIFY(!note);
        QVERIFY(editor->saveButton()->isVisible());
        return;
    }
    QVERIFY(field->isReadOnly());
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Lines longer than 20000 characters cannot be edited "
                                          "here: this file is shown read-only, its long lines "
                                          "broken for display."));
    QVERIFY(!editor->saveButton()->isVisible());
    QVERIFY(!editor->changed());
    // Shown as it is, without the placeholder; copied whole, without the breaks of the view.
    field->selectAll();
    field->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(bytes));
    // Typing changes nothing.
    QTest::keyClicks(field, "typed");
    QVERIFY(!editor->changed());
    // Escape closes the unchanged editor without asking, and the file on disk keeps its bytes.
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!b.page->editor());
    QCOMPARE(readFile(onDisk("long.css")), bytes);
}

// Only the lower-case suffixes .png and .jpg count as pictures; photo.PNG goes to the text editor.
void TestDroviDashboard::picturesByExactSuffix_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("png") << "photo.png" << true;
    QTest::newRow("jpg") << "photo.jpg" << true;
    QTest::newRow("upper-case PNG opens as text") << "photo.PNG" << false;
}

// A picture opens in a preview that is not the editor, at most 500 px wide, and its close button
// leaves no editor behind.
void TestDroviDashboard::picturesByExactSuffix() {
    QFETCH(QString, name);
    QFETCH(bool, placeholder);
    Browser b(*server);
    b.tapRow(name);
    if (placeholder) {
        QTRY_VERIFY(visibleOverlay<AppDialog>("picturePreview"));
        AppDialog* preview = visibleOverlay<AppDialog>("picturePreview");
        QCOMPARE(preview->findChild<QLabel*>("pictureTitle")->toolTip(), name);
        QVERIFY(preview->card()->width() <= 500);
        QTest::mouseClick(preview->findChild<QToolButton*>("pictureClose"), Qt::LeftButton);
        QTRY_VERIFY(!visibleOverlay<AppDialog>("picturePreview"));
        QVERIFY(!b.page->editor());
    } else {
        QTRY_VERIFY(b.page->editor());
        QCOMPARE(b.page->editor()->text(), QStringLiteral("// Binary or unreadable content"));
    }
}

// The hand is offered for .md in lower case only, and for guide.md in the read-only folder too.
void TestDroviDashboard::markdownOffersTheHandToTheAgent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hand");
    QTest::newRow("notes.md") << "notes.md" << true;
    QTest::newRow("notes.MD") << "notes.MD" << false;
    QTest::newRow("guide in the read-only folder") << "guide.md" << true;
}

// Opens the file and, where the hand is offered, follows it to the connect tab.
void TestDroviDashboard::markdownOffersTheHandToTheAgent() {
    QFETCH(QString, name);
    QFETCH(bool, hand);
    Browser b(*server);
    // guide.md lives in quelta, so that row first opens the folder.
    if (name == "guide.md") {
        b.tapRow("quelta");
        b.settle();
    }
    FileEditorDialog* editor = b.openEditor(name);
    QVERIFY(editor);
    // The button is missing, not just hidden, when no hand is offered.
    QCOMPARE(editor->handButton() != nullptr, hand);
    if (hand) {
        QCOMPARE(editor->handButton()->QPushButton::text(),
                 QStringLiteral("Hand this file to your AI agent"));
        // Handing the file closes the editor and switches to tab 1, the connect tab, where the add
        // button is hidden.
        QTest::mouseClick(editor->handButton(), Qt::LeftButton);
        QTRY_VERIFY(!b.page->editor());
        QCOMPARE(b.page->currentTab(), 1);
        QVERIFY(b.find<QWidget>("droviConnectTab"));
        QVERIFY(!b.page->addButton()->isVisible());
    }
}

// Covers the ways out of the editor: Escape, a click outside the card, the back action and the
// Cancel button.
void TestDroviDashboard::changedEditorAsksBeforeDiscarding() {
    Browser b(*server);
    // Unchanged: Escape closes at once.
    FileEditorDialog* editor = b.openEditor("notes.md");
    QVERIFY(editor);
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    QTRY_VERIFY(!b.page->editor());

    // With the cursor at the start of the file, "draft-" ends up in front of "# Notes".
    editor = b.openEditor("notes.md");
    QVERIFY(editor);
    QTest::keyClicks(editor->field(), "draft-");
    // A click outside the card asks; Cancel keeps the text.
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY(visibleOverlay<AppDialog>("discardChangesDialog"));
    AppDialog* ask = visibleOverlay<AppDialog>("discardChangesDialog");
    QTest::mouseClick(ScreenWindow::action(ask, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!visibleOverlay<AppDialog>("discardChangesDialog"));
    QVERIFY(b.page->editor());
    QCOMPARE(editor->text(), QStringLiteral("draft-# Notes\n"));
    // The back action asks too; Discard closes without writing.
    QTest::keyClick(editor->field(), Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(visibleOverlay<AppDialog>("discardChangesDialog"));
    QTest::mouseClick(
        ScreenWindow::action(visibleOverlay<AppDialog>("discardChangesDialog"), "Discard"),
        Qt::LeftButton);
    QTRY_VERIFY(!b.page->editor());
    // Discard writes nothing, so the file keeps its fixture bytes.
    QCOMPARE(readFile(onDisk("notes.md")), QByteArray("# Notes\n"));
    // Cancel closes a changed editor at once, as asked.
    editor = b.openEditor("notes.md");
    QVERIFY(editor);
    // The Cancel button closes even a changed editor without asking.
    QTest::keyClicks(editor->field(), "x");
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!b.page->editor());
    QVERIFY(!visibleOverlay<AppDialog>("discardChangesDialog"));
}

// A save refused by the server leaves the editor open, with its text and a usable save button, and
// the message on top of everything.
void TestDroviDashboard::saveIntoReadOnlyFolderKeepsTheEditor() {
    Browser b(*server);
    b.tapRow("quelta");
    b.settle();
    FileEditorDialog* editor = b.openEditor("guide.md");
    QVERIFY(editor);
    QTest::keyClicks(editor->field(), "mine ");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Where the user looks: on top of the window, not under the editor.
    QTRY_VERIFY(shownOnTop(b.screen.window(), "Upload error: The /quelta folder is the read-only "
                                              "platform documentation."));
    QVERIFY(b.page->editor());
    QVERIFY(!editor->saving());
    QVERIFY(editor->saveButton()->isEnabled());
    QCOMPARE(editor->text(), QStringLiteral("mine # Read only\n"));
    QCOMPARE(readFile(onDisk("quelta/guide.md")), QByteArray("# Read only\n"));
}

// Nothing can be typed while the save runs, so what the editor shows is what was written.
void TestDroviDashboard::textTypedDuringASaveIsNeverDropped() {
    // First a save that succeeds while keys are pressed, then a failed save after which typing
    // works again.
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor("crlf.txt");
    QVERIFY(editor);
    typeAtEnd(editor, "four");
    const QString saved = editor->text();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QVERIFY(editor->saving());
    // The keys pressed while the save runs change nothing, so the text shown stays the text being
    // written.
    QTest::keyClicks(editor->field(), "late");
    QTest::keyClick(editor->field(), Qt::Key_Return);
    QCOMPARE(editor->text(), saved);
    QTRY_VERIFY_WITH_TIMEOUT(!b.page->editor(), 10000);
    // Only "four" reaches the disk, with no ending after it, since no Return was typed before the
    // save.
    QCOMPARE(readFile(onDisk("crlf.txt")), QByteArray("one\r\ntwo\r\nthree\r\nfour"));
    b.settle();

    // After a failed save the text can be edited again.
    b.tapRow("quelta");
    b.settle();
    editor = b.openEditor("guide.md");
    QVERIFY(editor);
    QTest::keyClicks(editor->field(), "a");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Once the failed save is over, "b" goes in after the "a" typed before it, so the cursor
    // stayed where it was.
    QTRY_VERIFY(!editor->saving());
    QTest::keyClicks(editor->field(), "b");
    QCOMPARE(editor->text(), QStringLiteral("ab# Read only\n"));
}

// Delete takes out "#" and "!" takes its place, giving "! Notes\n": eight characters like "#
// Notes\n", and yet the editor counts the text as changed and Escape asks.
void TestDroviDashboard::changedTextOfTheSameLengthAsks() {
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor("notes.md");
    QVERIFY(editor);
    QTest::keyClick(editor->field(), Qt::Key_Delete);
    QTest::keyClicks(editor->field(), "!");
    QCOMPARE(editor->text().size(), QStringLiteral("# Notes\n").size());
    QVERIFY(editor->changed());
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    QTRY_VERIFY(visibleOverlay<AppDialog>("discardChangesDialog"));
    QVERIFY(b.page->editor());
}

// The ways out that drop the editor: handing the file to the agent and closing the window.
void TestDroviDashboard::everyRoadAsksBeforeDroppingChanges_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("hand to the agent") << "hand";
    QTest::newRow("closing the window") << "window";
}

// Each road out of a changed editor asks first: Cancel keeps the editor and its text, Discard
// takes the road.
void TestDroviDashboard::everyRoadAsksBeforeDroppingChanges() {
    // Each road is taken twice: first answered Cancel, which must keep the editor, its text, the
    // tab and the window; then answered Discard, which must take the road.
    QFETCH(QString, road);
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor("notes.md");
    QVERIFY(editor);
    QTest::keyClicks(editor->field(), "draft ");
    // Taking the road again later reuses the same editor, since Cancel kept it.
    const auto take = [&] {
        if (road == "hand") {
            QTest::mouseClick(editor->handButton(), Qt::LeftButton);
        } else {
            b.screen.window().close();
        }
    };
    take();
    AppDialog* question = nullptr;
    QTRY_VERIFY((question = visibleOverlay<AppDialog>("discardChangesDialog")));
    QVERIFY(b.page->editor());
    QVERIFY(b.screen.window().isVisible());
    QTest::mouseClick(ScreenWindow::action(question, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!visibleOverlay<AppDialog>("discardChangesDialog"));
    QVERIFY(b.page->editor());
    QCOMPARE(editor->text(), QStringLiteral("draft # Notes\n"));
    QCOMPARE(b.page->currentTab(), 0);
    QVERIFY(b.screen.window().isVisible());

    take();
    QTRY_VERIFY((question = visibleOverlay<AppDialog>("discardChangesDialog")));
    QTest::mouseClick(ScreenWindow::action(question, "Discard"), Qt::LeftButton);
    QTRY_VERIFY(!b.page->editor());
    // Discarding the hand switches to the connect tab; discarding the close hides the window.
    // Neither writes the file.
    if (road == "hand") {
        QCOMPARE(b.page->currentTab(), 1);
    } else {
        QTRY_VERIFY(!b.screen.window().isVisible());
    }
    QCOMPARE(readFile(onDisk("notes.md")), QByteArray("# Notes\n"));
}

// An agent writes the file while it is open: the save asks. Cancel keeps the editor with the
// user's text and the agent's file; Overwrite writes the editor's text.
void TestDroviDashboard::fileChangedOnTheDriveAsksBeforeOverwriting() {
    // Between opening and saving, the file is written on the server's disk.
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor("notes.md");
    QVERIFY(editor);
    QTest::keyClicks(editor->field(), "mine ");
    writeFile(onDisk("notes.md"), "# Notes by the agent\n");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    AppDialog* question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((question = visibleOverlay<AppDialog>("fileChangedDialog")), 10000);
    QCOMPARE(question->titleLabel()->text(),
             QStringLiteral("The file changed on the drive since you opened it."));
    // Cancel stops the save: the user's text stays and the server keeps the agent's file.
    QTest::mouseClick(ScreenWindow::action(question, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!editor->saving());
    QVERIFY(b.page->editor());
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("mine # Notes\n"));
    QVERIFY(editor->changed());
    QCOMPARE(readFile(onDisk("notes.md")), QByteArray("# Notes by the agent\n"));

    // Saving again asks again, because the drive still differs from what was opened; Overwrite
    // then writes the user's text.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT((question = visibleOverlay<AppDialog>("fileChangedDialog")), 10000);
    QTest::mouseClick(ScreenWindow::action(question, "Overwrite"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!b.page->editor(), 10000);
    QCOMPARE(readFile(onDisk("notes.md")), QByteArray("mine # Notes\n"));
}

// Each row gives the road, the folder to open first (empty for the root), the file, and the text
// expected once "k " is typed.
void TestDroviDashboard::keysGoIntoTheText_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("typed");
    QTest::newRow("opened") << "open"
                            << ""
                            << "notes.md"
                            << "k # Notes\n";
    QTest::newRow("changed on the drive, Cancel") << "conflict"
                                                  << ""
                                                  << "notes.md"
                                                  << "mine k # Notes\n";
    QTest::newRow("failed save") << "failure"
                                 << "quelta"
                                 << "guide.md"
                                 << "mine k # Read only\n";
}

// The keys the user types go into the text: when the editor opens, and when a save pressed with
// a click stops without closing it (the question answered Cancel, a failure). Never to a button,
// where a blank would close the editor and drop the text.
void TestDroviDashboard::keysGoIntoTheText() {
    // Checks that typed keys reach the text field after the editor opens and after a save that
    // stops without closing.
    QFETCH(QString, road);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, typed);
    Browser b(*server);
    // The keys reach the focused control of the active window. (The offscreen platform drops the
    // window's activation when a dialog opens on it; a desktop keeps it.)
    const auto activate = [&] {
        // A QVERIFY inside this lambda leaves only the lambda, so each call is followed by a check
        // of currentTestFailed to stop the case.
        b.screen.window().windowHandle()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&b.screen.window()));
    };
    if (!folder.isEmpty()) {
        b.tapRow(folder);
        b.settle();
    }
    FileEditorDialog* editor = b.openEditor(file);
    QVERIFY(editor);
    activate();
    if (QTest::currentTestFailed()) {
        return;
    }
    if (road != "open") {
        // "mine " goes in at the start of the file, before the save.
        QTest::keyClicks(editor->field(), "mine ");
        if (road == "conflict") {
            // On the conflict road the file on disk changes, so the save asks.
            writeFile(onDisk(file), "# Notes by the agent\n");
        }
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        if (road == "conflict") {
            AppDialog* question = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((question = visibleOverlay<AppDialog>("fileChangedDialog")),
                                     10000);
            // The question dialog took the activation, so the window is activated again before the
            // answer.
            activate();
            if (QTest::currentTestFailed()) {
                return;
            }
            QTest::mouseClick(ScreenWindow::action(question, "Cancel"), Qt::LeftButton);
        }
        // On the failure road the save stops on its own when the server refuses it.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->saving(), 10000);
    }
    // The keys go to whatever widget has the focus. If that were a button, the blank in "k " would
    // press it; the expected text proves they landed in the field, after "mine ".
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClicks(focused, "k ");
    QVERIFY(b.page->editor());
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->text(), typed);
}

// An empty file and one deleted since the listing both open as empty text and are written by a
// save.
void TestDroviDashboard::missingAndEmptyFilesOpenEmptyAndSave() {
    Browser b(*server);
    FileEditorDialog* editor = b.openEditor("empty.txt");
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString());
    QVERIFY(editor->canSave());
    QTest::keyClicks(editor->field(), "now");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!b.page->editor());
    QCOMPARE(readFile(onDisk("empty.txt")), QByteArray("now"));
    b.settle();

    // Deleted meanwhile: the server answers 404, the editor opens empty and saving writes it.
    QFile::remove(onDisk("a b.txt"));
    editor = b.openEditor("a b.txt");
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString());
    QTest::keyClicks(editor->field(), "back");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!b.page->editor());
    QCOMPARE(readFile(onDisk("a b.txt")), QByteArray("back"));
}

// A file one byte over the limit is refused before any download starts, whether or not the listing
// gives its size.
void TestDroviDashboard::fileAboveTheLimitIsNotDownloaded() {
    {
        // The block closes the file before the browser lists it.
        QFile big(onDisk("big.log"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(DroviDashboardPage::editorSizeLimit + 1));
    }
    Browser b(*server);
    b.tapRow("big.log");
    // The size over the limit still formats as 5.0 MB at one decimal, so both figures in the
    // message read the same.
    QTRY_COMPARE(b.snack(),
                 QStringLiteral("big.log is too large for the editor (5.0 MB; at most 5.0 MB)."));
    QVERIFY(!visibleOverlay<AppDialog>("downloadProgress"));
    QVERIFY(!b.page->editor());

    // A listing without getcontentlength gives the size 0: the download stops at the limit.
    WebDAVItem unsized = b.page->model()->row(b.rowOf("big.log")).item;
    unsized.size = 0;
    b.page->previewFile(unsized);
    QTRY_COMPARE(b.snack(),
                 QStringLiteral("big.log is too large for the editor (at most 5.0 MB)."));
    QTRY_VERIFY(!visibleOverlay<AppDialog>("downloadProgress"));
    QVERIFY(!b.page->editor());
}

// Deletes only on Delete: Cancel, Escape and a click outside all leave the file and show no
// message.
void TestDroviDashboard::deleteAsksAndRemoves() {
    Browser b(*server);
    QMenu* menu = b.openRowMenu("100%.txt");
    QVERIFY(menu);
    // The last menu entry is Delete, as the menu's entries in rowsShowLockChevronAndMenu show.
    menu->actions().last()->trigger();
    QTRY_VERIFY(visibleOverlay<AppDialog>("deleteDialog"));
    AppDialog* ask = visibleOverlay<AppDialog>("deleteDialog");
    QCOMPARE(ask->titleLabel()->text(), QStringLiteral("Delete Item"));
    QCOMPARE(ask->findChild<QLabel*>("dialogMessage")->text(),
             QStringLiteral("Are you sure you want to delete 100%.txt?"));
    QTest::mouseClick(ScreenWindow::action(ask, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!visibleOverlay<AppDialog>("deleteDialog"));
    QVERIFY(QFile::exists(onDisk("100%.txt")));
    QCOMPARE(b.snack(), QString());
    // Dismissed without an answer (Escape, a click outside): nothing is deleted either.
    const std::function<void(AppDialog*)> dismissals[] = {
        [](AppDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        [](AppDialog* dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3)); },
    };
    for (const auto& dismiss : dismissals) {
        b.openRowMenu("100%.txt")->actions().last()->trigger();
        QTRY_VERIFY(visibleOverlay<AppDialog>("deleteDialog"));
        dismiss(visibleOverlay<AppDialog>("deleteDialog"));
        QTRY_VERIFY(!visibleOverlay<AppDialog>("deleteDialog"));
        // The pause gives a late delete time to reach the disk before the file is checked.
        QTest::qWait(100);
        QVERIFY(QFile::exists(onDisk("100%.txt")));
        QCOMPARE(b.snack(), QString());
    }

    b.openRowMenu("100%.txt")->actions().last()->trigger();
    QTRY_VERIFY(visibleOverlay<AppDialog>("deleteDialog"));
    QTest::mouseClick(ScreenWindow::action(visibleOverlay<AppDialog>("deleteDialog"), "Delete"),
                      Qt::LeftButton);
    // The file goes from the server's disk and then from the listing.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(onDisk("100%.txt")), 10000);
    b.settle();
    QVERIFY(!b.rowNames().contains("100%.txt"));
}

void TestDroviDashboard::newFolderTrimsAndRefusesDotNames() {
    // Checks the new folder dialog: blanks only do nothing, names are trimmed, and names starting
    // with a dot are refused.
    Browser b(*server);
    // Opens the dialog, types `text` and presses Create; gives the dialog.
    const auto ask = [&](const QString& text) -> AppDialog* {
        b.page->createFolder();
        QElapsedTimer clock;
        clock.start();
        while (!visibleOverlay<AppDialog>("newFolderDialog") && clock.elapsed() < 5000) {
            QTest::qWait(10);
        }
        AppDialog* dialog = visibleOverlay<AppDialog>("newFolderDialog");
        if (!dialog) {
            return nullptr;
        }
        auto* field = dialog->findChild<QLineEdit*>("folderName");
        if (field->placeholderText() != QStringLiteral("Enter folder name") || !field->hasFocus()) {
            return nullptr;
        }
        QTest::keyClicks(field, text);
        QTest::mouseClick(ScreenWindow::action(dialog, "Create"), Qt::LeftButton);
        return dialog;
    };
    // Blanks only: nothing happens, the dialog stays.
    AppDialog* dialog = ask("   ");
    QVERIFY(dialog);
    QTest::qWait(100);
    QVERIFY(dialog->isVisible());
    QTest::mouseClick(ScreenWindow::action(dialog, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!visibleOverlay<AppDialog>("newFolderDialog"));

    // "  New one  " is made as "New one", without its outer blanks.
    QVERIFY(ask("  New one  "));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(onDisk("New one")).isDir(), 10000);
    b.settle();
    QVERIFY(b.rowNames().contains("New one"));

    // The dialog accepts the text, but the page refuses the dot name and nothing is made.
    QVERIFY(ask(".secret"));
    QTRY_COMPARE(b.snack(), QStringLiteral("Names starting with a dot are reserved."));
    QVERIFY(!QFileInfo::exists(onDisk(".secret")));
}

// Uploads a local file by its path, then checks that a cancelled pick does nothing.
void TestDroviDashboard::uploadStreamsFromThePath() {
    Browser b(*server);
    QTemporaryDir local;
    QByteArray content;
    // Since 7 is odd, i*7 passes through all 256 byte values, so any byte the upload altered would
    // show in the comparison of 300000 bytes.
    for (int i = 0; i < 300000; ++i) {
        content += char(i * 7);
    }
    // The name holds a blank, "#" and a non-ASCII letter, each of which must reach the server's
    // disk as written.
    writeFile(local.filePath("pic #1 é.bin"), content);
    b.picker->next = PickedFile{"pic #1 é.bin", std::nullopt, local.filePath("pic #1 é.bin")};
    b.page->showAddSheet();
    QTRY_VERIFY(visibleOverlay<BottomSheet>());
    auto* upload = visibleOverlay<BottomSheet>()->findChild<QToolButton*>("addUpload");
    QCOMPARE(upload->text(), QStringLiteral("Upload File"));
    QTest::mouseClick(upload, Qt::LeftButton);
    // Polled until the server's copy holds every byte.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(onDisk("pic #1 é.bin")) == content, 10000);
    b.settle();
    QVERIFY(b.rowNames().contains("pic #1 é.bin"));
    // Cancelled: nothing happens.
    b.picker->next.reset();
    // The count before the pick lets the case wait for exactly one more call to the picker.
    const int before = b.picker->asked;
    b.page->pickAndUploadFile();
    QTRY_COMPARE(b.picker->asked, before + 1);
    QTest::qWait(50);
    QCOMPARE(b.snack(), QString());
}

// Three failures, each with the text the snack must show: a file that was never written, the
// read-only folder, and a dot name.
void TestDroviDashboard::uploadFailuresShowTheirText_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("message");
    QTest::newRow("unreadable file")
        << ""
        << "x.txt" << false << "Upload error: Could not read the selected file.";
    QTest::newRow("read-only folder")
        << "quelta"
        << "x.txt" << true
        << "Upload error: The /quelta folder is the read-only platform documentation.";
    QTest::newRow("dot name") << ""
                              << ".env" << true
                              << "Upload error: Names starting with a dot are reserved.";
}

// Picks the file in the given folder and compares the snack's text with the row's message.
void TestDroviDashboard::uploadFailuresShowTheirText() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, readable);
    QFETCH(QString, message);
    Browser b(*server);
    if (!folder.isEmpty()) {
        b.tapRow(folder);
        b.settle();
    }
    QTemporaryDir local;
    // When the row says the file is unreadable it is never written, so the picked path does not
    // exist.
    if (readable) {
        writeFile(local.filePath(name), "bytes");
    }
    b.picker->next = PickedFile{name, std::nullopt, local.filePath(name)};
    b.page->pickAndUploadFile();
    QTRY_COMPARE(b.snack(), message);
}

// Uses a server of its own so it can be stopped; the refresh then fails, the snack says why, and
// the earlier rows stay.
void TestDroviDashboard::failedListingKeepsRowsAndTellsWhy() {
    WebDavServer other;
    QVERIFY(other.start());
    writeFile(other.filePath("kept.txt"), "x");
    Browser b(other);
    QCOMPARE(b.rowNames(), QStringList{"kept.txt"});
    other.stop();
    b.click("refreshButton");
    b.settle();
    QVERIFY2(b.snack().startsWith("Failed to read drive: Could not read folder: "),
             qPrintable(b.snack()));
    QCOMPARE(b.rowNames(), QStringList{"kept.txt"});
}

// With a plan of 200 bytes and no quota, the strip shows the folder's own sum over 200 B and
// warns.
void TestDroviDashboard::stripUsesPlanAndQuota() {
    Browser b(*server);
    // storage_bytes comes as the string "200" and is read as the number 200.
    b.api.setPlan(QByteArrayLiteral(R"({"plan":"retail","storage_bytes":"200"})"));
    b.page->refreshPlanAndQuota();
    QTRY_COMPARE(b.find<QLabel>("stripPlan")->text(), QStringLiteral("RETAIL"));
    QVERIFY(b.page->plan());
    QCOMPARE(b.page->plan()->storageBytes, qint64(200));
    // This server gives no quota: the used amount is the folder's own sum, above the limit.
    QVERIFY(!b.page->quota());
    // The expected figures come from the same rules the page uses, fed with the page's plan,
    // quota, plan name and items.
    const DriveStripFigures figures = DriveBrowserRules::stripFigures(
        b.page->plan(), b.page->quota(), b.page->planName(), b.page->items());
    QCOMPARE(b.find<QLabel>("stripUsage")->text(),
             DriveBrowserRules::formatBytes(figures.used) + " / 200.0 B");
    QVERIFY(figures.warning);
    QVERIFY(b.find<QProgressBar>("stripBar")->property("warning").toBool());
    // The bar's value is the ratio in thousandths, so a full bar is 1000.
    QCOMPARE(b.find<QProgressBar>("stripBar")->value(), int(figures.ratio * 1000));
}

// Checks the settings tab: the connection, the plan line, and what happens when the plan changes
// or goes.
void TestDroviDashboard::settingsTabShowsConnectionAndPlan() {
    Browser b(*server);
    b.click("tabSettings");
    QCOMPARE(b.find<QLabel>("statusTitle")->text(), QStringLiteral("Drive Status: Connected"));
    QCOMPARE(b.find<QLabel>("statusServer")->text(), "Server: " + server->url());
    QCOMPARE(b.find<QLabel>("statusUser")->text(), "Domain Username: " + server->user());
    QCOMPARE(b.find<QLabel>("planLine")->text(), QStringLiteral("FREE · 100.0 MB"));
    // The server line is plain text, so nothing in the address is read as markup.
    QCOMPARE(b.find<QLabel>("statusServer")->textFormat(), Qt::PlainText);
    // A plan outside the table, then a status request that gives none.
    b.api.setPlan(QByteArrayLiteral(R"({"plan":"gold","storage_bytes":1073741824})"));
    awaitTask(b.page->refreshPlanAndQuota());
    QCOMPARE(b.find<QLabel>("planLine")->text(), QStringLiteral("GOLD · 1.0 GB"));
    // With no plan in the answer, the name stays "GOLD" and the size falls to 0 B.
    b.api.setPlan(std::nullopt);
    awaitTask(b.page->refreshPlanAndQuota());
    QCOMPARE(b.find<QLabel>("planLine")->text(), QStringLiteral("GOLD · 0 B"));
    b.click("tabDrive");
    // With no plan, the limit in the strip reads 100.0 MB.
    QCOMPARE(b.find<QLabel>("stripUsage")->text().section(" / ", 1), QStringLiteral("100.0 MB"));
}

// Disconnecting deletes the page, clears the service's host and replaces the page with the connect
// page, so the navigator's depth stays 1.
void TestDroviDashboard::disconnectPutsTheSiteListInPlace() {
    Browser b(*server);
    b.click("tabSettings");
    QCOMPARE(b.screen.navigator()->depth(), 1);
    b.click("disconnectButton");
    QTRY_VERIFY(!b.page);
    QVERIFY(!WebDAVService::instance().host());
    QCOMPARE(b.screen.navigator()->top()->objectName(), QStringLiteral("droviDriveConnectPage"));
    QCOMPARE(b.screen.navigator()->depth(), 1);
}

void TestDroviDashboard::failedDisconnectKeepsTheConnection_data() {
    QTest::addColumn<bool>("keyRemovalFails");
    QTest::addColumn<QString>("message");
    QTest::newRow("the key's removal fails") << true << "Secure store unavailable";
    QTest::newRow("the settings cannot be written") << false << "Cannot write the settings file: ";
}

// The failing step is told on the screen; the browser stays, connected, and the stored
// connection is whole for the next start.
void TestDroviDashboard::failedDisconnectKeepsTheConnection() {
    QFETCH(bool, keyRemovalFails);
    QFETCH(QString, message);
    Browser b(*server);
    // The keys of the stored connection, read before the disconnect so they can be compared after
    // it.
    const QStringList keys{"webdav_url", "webdav_user", "webdav_page_id", "webdav_label"};
    QStringList stored;
    for (const QString& key : keys) {
        stored << Registry::instance().settings().getString(key).value_or("<none>");
    }
    QTemporaryDir dir;
    // Either the secure store fails, or the settings move to a store that cannot be written,
    // filled with the same values.
    if (keyRemovalFails) {
        b.env.secure().failing = true;
    } else {
        const SettingsStore& before = Registry::instance().settings();
        useUnwritableSettings(dir.filePath("blocked"), [&](SettingsStore& store) {
            for (const QString& key : keys) {
                store.setString(key, before.getString(key).value_or(QString()));
            }
        });
    }
    b.click("tabSettings");
    b.click("disconnectButton");
    QTRY_VERIFY(b.snack().startsWith(message));
    // The snack shows in the error colour.
    QCOMPARE(b.screen.snackBackground(), QColor(0xDC, 0x26, 0x26));
    QVERIFY(b.page);
    QCOMPARE(b.screen.navigator()->top(), b.page.data());
    // The secure store works again before the stored values are read back.
    b.env.secure().failing = false;
    const WebDAVService& drive = WebDAVService::instance();
    QCOMPARE(drive.host(), std::optional<QString>(server->url()));
    QCOMPARE(drive.token(), std::optional<QString>(server->password()));
    QCOMPARE(drive.pageId(), std::optional<QString>("page-1"));
    QStringList after;
    for (const QString& key : keys) {
        after << Registry::instance().settings().getString(key).value_or("<none>");
    }
    QCOMPARE(after, stored);
    QCOMPARE(b.env.secure().values.value("webdav_pass"), server->password());
    // The drive still answers through the kept connection.
    b.click("tabDrive");
    b.click("refreshButton");
    b.settle();
    QVERIFY(b.rowNames().contains("crlf.txt"));
}

// Checks the frame: the title, the switch button, the tabs, the add button, refresh on each tab,
// and the add sheet.
void TestDroviDashboard::frameTabsAndButtons() {
    Browser b(*server);
    QCOMPARE(b.find<QLabel>("dashboardTitle")->text(), QStringLiteral("Quelta Drovi"));
    QCOMPARE(b.find<QToolButton>("switchSiteButton")->toolTip(), QStringLiteral("Switch site"));
    QVERIFY(b.page->addButton()->isVisible());
    QVERIFY(b.find<QToolButton>("tabDrive")->isChecked());
    b.click("tabSettings");
    QVERIFY(!b.page->addButton()->isVisible());
    // The drive tab's widget is gone while the settings tab shows.
    QVERIFY(!b.find<QWidget>("driveTab"));
    // Refresh does nothing on this tab.
    b.click("refreshButton");
    QVERIFY(!b.page->loading());
    b.click("tabDrive");
    // The folder and the listing lived on.
    QVERIFY(b.page->addButton()->isVisible());
    // The drive tab comes back with its listing and does not load again.
    QVERIFY(!b.page->loading());
    QVERIFY(b.rowNames().contains("crlf.txt"));
    b.click("refreshButton");
    // A refresh on the drive tab starts loading at once.
    QVERIFY(b.page->loading());
    b.settle();
    // The add sheet offers its two entries.
    QTest::mouseClick(b.page->addButton(), Qt::LeftButton);
    QTRY_VERIFY(visibleOverlay<BottomSheet>());
    QVERIFY(visibleOverlay<BottomSheet>()->findChild<QToolButton*>("addFolder"));
    QTest::mouseClick(visibleOverlay<BottomSheet>()->findChild<QToolButton*>("addFolder"),
                      Qt::LeftButton);
    QTRY_VERIFY(visibleOverlay<AppDialog>("newFolderDialog"));
}

// The selected tab shows its icon filled in the primary colour and the others outlined in the
// muted colour, compared pixel for pixel at 24 px.
void TestDroviDashboard::navigationIconsFollowTheTabAndTheme() {
    Browser b(*server);
    const char* const names[] = {"tabDrive", "tabConnect", "tabSettings"};
    const char* const icons[] = {"folder", "smart_toy", "settings"};
    // The theme is read on each call, so after the switch to dark the expected icons use the dark
    // colours.
    const auto check = [&](int selected) {
        const ThemeData& theme = AppTheme::instance().current();
        for (int i = 0; i < 3; ++i) {
            auto* button = b.find<QToolButton>(QLatin1String(names[i]));
            QCOMPARE(button->isChecked(), i == selected);
            const QIcon expected =
                i == selected ? Icons::icon(QLatin1String(icons[i]), theme.colors.primary, 24,
                                            Icons::Style::filled)
                              : Icons::icon(QLatin1String(icons[i]), theme.colors.onSurfaceVariant,
                                            24, Icons::Style::outlined);
            QVERIFY2(button->icon().pixmap(24, 24).toImage() == expected.pixmap(24, 24).toImage(),
                     names[i]);
        }
    };
    check(0);
    b.click("tabConnect");
    check(1);
    // A tap on the selected tab leaves it selected.
    b.click("tabConnect");
    check(1);
    b.click("tabDrive");
    check(0);
    // Listings leave the bar as it is; a change of theme paints it again.
    b.click("refreshButton");
    b.settle();
    check(0);
    AppTheme::instance().apply(QueltaTheme::dark());
    check(0);
}

void TestDroviDashboard::visitSiteThroughTheOpener() {
    Browser b(*server);
    b.click("visitSiteButton");
    QVERIFY(b.opener->waitForOpen());
    QCOMPARE(b.opener->opened().first(), QUrl("https://" + server->user()));
    QTRY_COMPARE(b.snack(), "Could not open https://" + server->user());
    QCOMPARE(b.screen.snackBackground(), QColor(0xDC, 0x26, 0x26));
}

void TestDroviDashboard::aFailingVisitIsLoggedAndShownWhileTheScreenLives_data() {
    QTest::addColumn<bool>("screenGone");
    QTest::newRow("the browser stays") << false;
    QTest::newRow("the browser is gone meanwhile") << true;
}

// Holds the opener's answer, then releases it as a failure, with the page alive or already gone.
void TestDroviDashboard::aFailingVisitIsLoggedAndShownWhileTheScreenLives() {
    QFETCH(bool, screenGone);
    Browser b(*server);
    const QString failure = QStringLiteral("No application opens https addresses");
    // The held open does not answer until release() is called.
    b.opener->hold();
    b.opener->failWith(failure);
    b.click("visitSiteButton");
    QVERIFY(b.opener->waitForOpen());
    // Replacing the page deletes it while the open is still pending.
    if (screenGone) {
        b.screen.navigator()->replace(new QWidget);
        QTRY_VERIFY(!b.page);
    }
    b.opener->release();
    // The failure is logged either way, but shown in a snack only while the page lives.
    QTRY_VERIFY(b.env.console.contains(QStringLiteral("Action failed: ") + failure));
    QCOMPARE(b.snack(), screenGone ? QString() : failure);
}

// Lists 10,000 entries, scrolls to the end, and checks that the last row shows in full above the
// add button.
void TestDroviDashboard::tenThousandEntriesScrollToTheEnd() {
    // A server of its own that keeps its folder listing: with no directory cache rclone reads
    // the whole folder again for every entry it describes.
    WebDavServer large;
    // Keeps the directory cache for ten minutes, so rclone does not read the whole folder again
    // for each entry.
    large.extraArgs = QStringList{"--dir-cache-time", "10m"};
    // The files are made before the server starts.
    QDir().mkpath(large.filePath(manyFolder));
    for (int i = 0; i < manyEntries; ++i) {
        QFile file(
            large.filePath(manyFolder + QStringLiteral("/entry-%1.txt").arg(i, 5, 10, QChar('0'))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY2(large.start(), qPrintable(large.errorString()));
    Browser b(large);
    b.tapRow(manyFolder);
    b.settle();
    QCOMPARE(b.page->model()->rowCount(), manyEntries);
    QCOMPARE(b.find<QLabel>("itemCount")->text(), QStringLiteral("10000 items"));
    QScrollBar* bar = b.page->listView()->verticalScrollBar();
    // Scrolls to the bottom at once, then gives the view a moment to lay out.
    bar->setValue(bar->maximum());
    QTest::qWait(20);
    // The last row is in full view, with the room for the add button below it.
    const QRect last = b.page->listView()->visualRect(b.page->model()->index(manyEntries - 1));
    QCOMPARE(b.page->model()->row(manyEntries - 1).item.name, QStringLiteral("entry-09999.txt"));
    QVERIFY(last.top() >= 0);
    QVERIFY(last.bottom() < b.page->listView()->viewport()->height());
    // The last row's bottom is mapped into page coordinates, where the add button's geometry lies.
    const QPoint lastOnPage = b.page->listView()->viewport()->mapTo(b.page, last.bottomLeft());
    QVERIFY(lastOnPage.y() < b.page->addButton()->geometry().top());
}

// The window is either opened narrow or narrowed once the page is showing.
void TestDroviDashboard::narrowWindowKeepsEveryRowAction_data() {
    QTest::addColumn<bool>("openedNarrow");
    QTest::newRow("opened narrow") << true;
    QTest::newRow("narrowed when open") << false;
}

// At 640 by 560 every row fits with its menu area, no horizontal scroll bar shows, and a file's
// menu still opens.
void TestDroviDashboard::narrowWindowKeepsEveryRowAction() {
    QFETCH(bool, openedNarrow);
    const QSize narrow(640, 560);
    // Opened at 1000 by 760, the window is narrowed by the resize below; opened narrow, the resize
    // changes nothing.
    Browser b(*server, false, openedNarrow ? narrow : QSize(1000, 760));
    b.screen.window().resize(narrow);
    QTRY_COMPARE(b.screen.window().size(), narrow);
    QListView* list = b.page->listView();
    QTRY_VERIFY(b.page->width() <= narrow.width());
    QTRY_VERIFY(list->viewport()->width() < narrow.width());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    const int right = list->viewport()->width();
    // Each row's left edge and the right edge of its menu area must lie inside the viewport.
    for (int i = 0; i < b.page->model()->rowCount(); ++i) {
        const QRect row = list->visualRect(b.page->model()->index(i));
        QVERIFY2(row.left() >= 0 && DriveRowDelegate::menuRect(row).right() < right,
                 qPrintable(b.page->model()->row(i).item.name));
    }
    QMenu* menu = b.openRowMenu("crlf.txt");
    QVERIFY(menu);
    menu->close();
    // The shot's name carries the row as 1 or 0, so "opened narrow" saves drive_tab_narrow_1.png.
    QVERIFY(b.screen.saveShot(QStringLiteral("drive_tab_narrow_%1.png").arg(openedNarrow)));
}

// One set of shots in each theme.
void TestDroviDashboard::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Saves the drive tab, the editor on index.html and the settings tab.
void TestDroviDashboard::screenshots() {
    QFETCH(bool, dark);
    Browser b(*server, dark);
    const QString theme = dark ? "dark" : "light";
    QVERIFY(b.screen.saveShot("drive_tab_" + theme + ".png"));
    FileEditorDialog* editor = b.openEditor("index.html");
    QVERIFY(editor);
    // A short wait lets the editor paint before the shot.
    QTest::qWait(50);
    QVERIFY(b.screen.saveShot("editor_" + theme + ".png"));
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!b.page->editor());
    b.click("tabSettings");
    // The settings tab is shot only once its disconnect button shows.
    QTRY_VERIFY(b.find("disconnectButton")->isVisible());
    QVERIFY(b.screen.saveShot("settings_tab_" + theme + ".png"));
}

// QTEST_MAIN creates the application and runs the private slots in the order they are declared.
QTEST_MAIN(TestDroviDashboard)
#include "tst_drovi_dashboard.moc"
