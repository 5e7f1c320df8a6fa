// The site list as the signed-in user sees it: its cards, its header, loading it and the
// states when it fails or is empty, over real HTTP against the stand-in backend.
#include "app/drovi_main_container.h"
#include "app/quelta_app.h"
#include "auth/screens/welcome_page.h"
#include "core/flavor_config.h"
#include "core/registry.h"
#include "core/stores/profile_store.h"
#include "core/stores/theme_store.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "core/ui/pull_to_refresh.h"
#include "core/ui/selectable_text_dialog.h"
#include "core/ui/snack.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "platform/impl/keychain_secure_store.h"
#include "platform/linux/linux_mount_tools.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/site_world.h"
#include "support/skip_or_fail.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/drovi_drive_connect_page.h"
#include "workspace/screens/elided_label.h"
#include "workspace/screens/site_card.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

// Each private slot is a Qt Test function, and each *_data slot feeds rows to the slot of the same
// name; every test builds its own SiteWorld with its own sites and replies.
class TestDriveConnectPageList : public QObject {
    Q_OBJECT
private slots:
    void theListShowsEverySiteInOrderWithItsDomainOrTheAmberLine();
    void blankAndLongTitlesAndDomains_data();
    void blankAndLongTitlesAndDomains();
    void oddSiteRecordsFromTheBackend_data();
    void oddSiteRecordsFromTheBackend();
    void theHeaderShowsTheEmailOnlyWhenThereIsOne_data();
    void theHeaderShowsTheEmailOnlyWhenThereIsOne();
    void anEmailThatArrivesLaterShowsAtTheNextRedraw();
    void theHeaderButtonsStayVisibleUnderTheMouse_data();
    void theHeaderButtonsStayVisibleUnderTheMouse();
    void aFailingLoadShowsTheErrorAndRetryLoadsAgain_data();
    void aFailingLoadShowsTheErrorAndRetryLoadsAgain();
    void noSitesShowTheEmptyStateAndRefreshLoadsAgain();
    void pullingTheListReloadsIt();
    void draggingACardDownReloadsWithoutATap();
    void screenshots_data();
    void screenshots();
};

// Three sites, with the middle one having no domain: every card follows the backend's order, and
// only the card without a domain shows the placeholder in the warning colour with its mount button
// disabled.
void TestDriveConnectPageList::theListShowsEverySiteInOrderWithItsDomainOrTheAmberLine() {
    SiteWorld world;
    world.addSite("11", "Bottega", QString("bottega.quelta.example"), true, false);
    world.addSite("12", "Atelier", std::nullopt);
    world.addSite("13", "Studio", QString("studio.quelta.example"), true, false);
    world.signIn();
    world.showList();
    QCOMPARE(world.page()->cards().size(), 3);
    // Sorting by title would give Atelier, Bottega, Studio (12, 11, 13), so the expected 11, 12,
    // 13 proves the cards keep the order in which the sites were added.
    QStringList order;
    for (SiteCard* card : world.page()->cards()) {
        order.append(card->page().id);
    }
    QCOMPARE(order, QStringList({"11", "12", "13"}));
    auto* domain = world.card("12")->findChild<ElidedLabel*>("siteDomain");
    QCOMPARE(domain->text(), QString("No domain connected yet"));
    // The placeholder colour is compared exactly, channel by channel.
    QCOMPARE(domain->color(), QColor(0xD9, 0x77, 0x06));
    QVERIFY(!world.card("12")->mountButton()->isEnabled());
    QCOMPARE(world.card("11")->findChild<ElidedLabel*>("siteDomain")->text(),
             QString("bottega.quelta.example"));
    QVERIFY(world.card("11")->mountButton()->isEnabled());
    QCOMPARE(world.card("11")->findChild<QLabel*>("siteIcon")->property("icon").toString(),
             QString("folder_shared"));
}

// Rows cover a domain of spaces only, which counts as no domain, an empty title, markup that has
// to stay literal text, and 15-character chunks repeated 40 times, giving a 600-character title
// and a 608-character domain.
void TestDriveConnectPageList::blankAndLongTitlesAndDomains_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("hasDomain");
    const QString longText = QString("very-long-name-").repeated(40);
    QTest::newRow("blank domain") << "Shop"
                                  << "   " << false;
    QTest::newRow("empty title") << ""
                                 << "shop.quelta.example" << true;
    QTest::newRow("rich text title") << "<b>Shop</b>"
                                     << "shop.quelta.example" << true;
    QTest::newRow("very long") << longText << longText + ".example" << true;
}

void TestDriveConnectPageList::blankAndLongTitlesAndDomains() {
    QFETCH(QString, title);
    QFETCH(QString, domain);
    QFETCH(bool, hasDomain);
    SiteWorld world;
    world.addSite("21", title, domain, false, false);
    world.signIn();
    world.showList();
    SiteCard* card = world.card("21");
    QVERIFY(card);
    auto* titleLabel = card->findChild<ElidedLabel*>("siteTitle");
    // text() keeps the full title, for example "<b>Shop</b>" tags included, while shownText() is
    // the elided form that has to fit inside the label.
    QCOMPARE(titleLabel->text(), title);
    // The card stays within the window, whatever the length of its texts.
    QVERIFY(card->width() <= world.app->width());
    // Elision can only shorten the text, never add to it.
    QVERIFY(titleLabel->shownText().size() <= title.size());
    QVERIFY(titleLabel->fontMetrics().horizontalAdvance(titleLabel->shownText()) <=
            titleLabel->width());
    QCOMPARE(card->mountButton()->isEnabled(), hasDomain);
    QCOMPARE(card->findChild<ElidedLabel*>("siteDomain")->text(),
             hasDomain ? domain.trimmed() : QString("No domain connected yet"));

    // The mounted site's sheet keeps the texts as they are, within the window.
    world.page()->showMountedSiteOptions(card->page());
    QTRY_VERIFY(world.openSheet());
    BottomSheet* sheet = world.openSheet();
    // The short wait lets the sheet lay itself out before its widths are measured.
    QTest::qWait(50);
    QVERIFY(sheet->panel()->width() <= world.app->width());
    for (const char* name : {"sheetTitle", "sheetDomain"}) {
        auto* label = sheet->findChild<ElidedLabel*>(name);
        // Unlike the card, the sheet shows the domain untrimmed, so the blank row expects "   "
        // here.
        QCOMPARE(label->text(), QString(name) == "sheetTitle" ? title : domain);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->width());
    }
    // The badge shows because this is the sheet for a mounted site.
    QVERIFY(sheet->findChild<QLabel*>("mountedBadge")->isVisible());
}

// Each row splices raw JSON into the pages array of the list reply; an empty expected domain means
// the placeholder should show.
void TestDriveConnectPageList::oddSiteRecordsFromTheBackend_data() {
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("domain");
    // A missing or null title falls back to "No Name".
    QTest::newRow("no title") << QByteArray(R"({"id":"22","domain":"shop.quelta.example"})")
                              << "No Name"
                              << "shop.quelta.example";
    QTest::newRow("null title and domain")
        << QByteArray(R"({"id":"22","title":null,"domain":null})") << "No Name"
        << "";
    // Numbers are shown as text, and the numeric id 22 still matches the card looked up as "22".
    QTest::newRow("numbers") << QByteArray(R"({"id":22,"title":2026,"domain":404})") << "2026"
                             << "404";
    QTest::newRow("domain of tabs and line breaks")
        << QByteArray(R"({"id":"22","title":"Shop","domain":" \t\r\n "})") << "Shop"
        << "";
    QTest::newRow("title over two lines")
        << QByteArray(R"({"id":"22","title":"Shop\nand more","domain":"shop.quelta.example"})")
        << "Shop\nand more"
        << "shop.quelta.example";
    // Every entry that is not an object, has no id, has an empty id or has a non-text id is
    // dropped, which leaves exactly one card.
    QTest::newRow("unreadable entries around the site")
        << QByteArray(R"("text",5,null,[],{"title":"no id"},{"id":"","title":"empty id"},)"
                      R"({"id":"22","title":"Shop","domain":"shop.quelta.example"},{"id":false})")
        << "Shop"
        << "shop.quelta.example";
}

void TestDriveConnectPageList::oddSiteRecordsFromTheBackend() {
    QFETCH(QByteArray, entries);
    QFETCH(QString, title);
    QFETCH(QString, domain);
    SiteWorld world;
    // Replaces just the next list reply with the row's entries; later requests go back to the
    // normal reply.
    world.backend.once("POST", FakeSiteApi::route("mypages"),
                       FakeReply::json(R"({"result":"ok","pages":[)" + entries + "]}"));
    world.signIn();
    world.showList();
    // Exactly one card also proves that none of the unreadable entries produced a card.
    QCOMPARE(world.page()->cards().size(), 1);
    SiteCard* card = world.card("22");
    QVERIFY(card);
    auto* titleLabel = card->findChild<ElidedLabel*>("siteTitle");
    QCOMPARE(titleLabel->text(), title);
    // One line, whatever the title holds.
    QVERIFY(!titleLabel->shownText().contains(u'\n'));
    // The label's height equals one line of its font, so a line break in the title cannot make the
    // card taller.
    QCOMPARE(titleLabel->height(), titleLabel->fontMetrics().height());
    auto* domainLabel = card->findChild<ElidedLabel*>("siteDomain");
    QCOMPARE(domainLabel->text(), domain.isEmpty() ? QString("No domain connected yet") : domain);
    // The colour is only checked for the placeholder; otherwise the label is compared with itself.
    QCOMPARE(domainLabel->color(),
             domain.isEmpty() ? QColor(0xD9, 0x77, 0x06) : domainLabel->color());
    QCOMPARE(card->mountButton()->isEnabled(), !domain.isEmpty());
    // Readable records have to land in the list view, not in the empty or error state.
    QCOMPARE(world.page()->findChild<QStackedWidget*>("body")->currentWidget()->objectName(),
             QString("listView"));
}

// An empty string and a null QString both count as empty, so the chip has to be hidden in both
// rows.
void TestDriveConnectPageList::theHeaderShowsTheEmailOnlyWhenThereIsOne_data() {
    QTest::addColumn<QString>("email");
    QTest::newRow("e-mail") << "owner@quelta.example";
    QTest::newRow("empty e-mail") << "";
    QTest::newRow("no profile") << QString();
}

void TestDriveConnectPageList::theHeaderShowsTheEmailOnlyWhenThereIsOne() {
    QFETCH(QString, email);
    SiteWorld world;
    world.signIn(email);
    world.showList();
    auto* chip = world.page()->findChild<QWidget*>("emailChip");
    QCOMPARE(chip->isVisible(), !email.isEmpty());
    if (!email.isEmpty()) {
        QCOMPARE(world.page()->findChild<QLabel*>("email")->text(), email);
    }
    // The two buttons stay at the right edge either way.
    auto* logout = world.page()->findChild<QToolButton*>("logoutButton");
    // Maps the sign-out button's right edge into page coordinates; it has to lie within 60 px of
    // the page's right edge whether or not the chip takes room.
    QVERIFY(logout->mapTo(world.page(), QPoint(logout->width(), 0)).x() >
            world.page()->width() - 60);
    QCOMPARE(logout->toolTip(), QString("Logout"));
    QCOMPARE(world.page()->findChild<QToolButton*>("launchAtLoginButton")->toolTip(),
             QString("Launch at login"));
}

// A profile that arrives after the list is shown does not update the chip by itself; only the next
// load that finishes redraws the header.
void TestDriveConnectPageList::anEmailThatArrivesLaterShowsAtTheNextRedraw() {
    SiteWorld world;
    world.signIn(QString());
    world.showList();
    auto* chip = world.page()->findChild<QWidget*>("emailChip");
    QVERIFY(!chip->isVisible());
    // As the background refresh after start brings the profile in.
    QCborMap json;
    json.insert(QStringLiteral("email"), QStringLiteral("late@quelta.example"));
    awaitTask(ProfileStore::instance().setProfile(Profile::fromJson(json)));
    // After the wait the chip is still hidden, which proves there is no live update from the
    // profile store.
    QTest::qWait(50);
    QVERIFY(!chip->isVisible());
    // The end of a load is a redraw.
    world.page()->pullToRefresh()->refresh();
    QTRY_VERIFY(!world.page()->loading());
    QTRY_VERIFY(chip->isVisible());
    QCOMPARE(world.page()->findChild<QLabel*>("email")->text(), QString("late@quelta.example"));
}

// The launch button is checked in both of its states, because turning it on changes how it is
// drawn.
void TestDriveConnectPageList::theHeaderButtonsStayVisibleUnderTheMouse_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("launchOn");
    QTest::newRow("launch at login off") << "launchAtLoginButton" << false;
    QTest::newRow("launch at login on") << "launchAtLoginButton" << true;
    QTest::newRow("sign-out") << "logoutButton" << false;
}

// Hovers over one header button, grabs just that button's area and checks the pixels: the
// background stays dark and the icon stands out from it.
void TestDriveConnectPageList::theHeaderButtonsStayVisibleUnderTheMouse() {
    QFETCH(QString, button);
    QFETCH(bool, launchOn);
    SiteWorld world;
    world.signIn();
    world.showList();
    if (launchOn) {
        QTest::mouseClick(world.page()->findChild<QToolButton*>("launchAtLoginButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(world.page()->launchAtLogin());
    }
    auto* tool = world.page()->findChild<QToolButton*>(button);
    QTest::mouseMove(tool, tool->rect().center());
    QTRY_VERIFY(tool->underMouse());
    DroviDriveConnectPage* page = world.page();
    // The grab rectangle is the button's own rectangle, mapped into page coordinates.
    const QImage shot = page->grab(QRect(tool->mapTo(page, QPoint()), tool->size())).toImage();
    // The header is dark: under the mouse the button's ground stays dark and its icon shows.
    const auto lightness = [](const QColor& c) {
        return double(c.toHsl().lightnessF());
    };
    // The background is sampled 3 px in from the left at half height, a spot the icon is expected
    // not to cover.
    const double ground = lightness(shot.pixelColor(3, shot.height() / 2));
    double brightest = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            brightest = std::max(brightest, lightness(shot.pixelColor(x, y)));
        }
    }
    QVERIFY2(ground < 0.4, qPrintable(QString::number(ground)));
    // The brightest pixel must be at least 0.25 above the background, for example a background of
    // 0.2 needs some pixel above 0.45.
    QVERIFY2(brightest > ground + 0.25, qPrintable(QString::number(brightest)));
    if (button == QLatin1String("logoutButton")) {
        // The sign-out icon turns red under the mouse.
        bool red = false;
        for (int y = 0; y < shot.height() && !red; ++y) {
            for (int x = 0; x < shot.width() && !red; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel counts as red when the red channel is above 170 while green and blue are
                // both below 90; both loops stop at the first such pixel.
                red = c.red() > 170 && c.green() < 90 && c.blue() < 90;
            }
        }
        QVERIFY(red);
    }
}

// Each row pairs a failing list reply with the text the error body has to start with.
void TestDriveConnectPageList::aFailingLoadShowsTheErrorAndRetryLoadsAgain_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("backend refuses")
        << FakeReply::json(R"({"result":"ko","feedback":"Nope"})") << "Nope";
    // The message still says 30 seconds, even though the world scales time down.
    QTest::newRow("backend never answers")
        << FakeReply::neverAnswer() << "The request timed out after 30 seconds";
    QTest::newRow("server error without feedback")
        << FakeReply::json(R"({"result":"ko","pages":null})", 500) << "Request failed";
    // An HTML error page fails JSON parsing at its first byte, so only the start of the message is
    // fixed.
    QTest::newRow("server error page")
        << FakeReply::withType("text/html", "<html><b>502 Bad Gateway</b></html>", 502)
        << "Invalid JSON at offset 0: ";
}

void TestDriveConnectPageList::aFailingLoadShowsTheErrorAndRetryLoadsAgain() {
    QFETCH(FakeReply, reply);
    QFETCH(QString, shown);
    // The 30 s bound of a request, scaled down.
    SiteWorld world(0.02);
    world.addSite("31", "Bottega", QString("bottega.quelta.example"), false, false);
    // Only the first list request fails, so Retry gets the normal reply containing site 31.
    world.backend.once("POST", FakeSiteApi::route("mypages"), reply);
    world.signIn();
    // Uses show rather than showList and then waits up to 10 seconds for the page to exist and
    // report an error.
    world.show();
    QTRY_VERIFY_WITH_TIMEOUT(world.page() && world.page()->error().has_value(), 10000);
    QVERIFY(!world.page()->loading());
    auto* body = world.page()->findChild<QStackedWidget*>("body");
    QCOMPARE(body->currentWidget()->objectName(), QString("errorView"));
    auto* view = body->currentWidget();
    QCOMPARE(view->findChild<QLabel*>("messageTitle")->text(),
             QString("Could not load your sites"));
    const QString text = view->findChild<QLabel*>("messageBody")->text();
    QVERIFY2(!text.isEmpty() && text.startsWith(shown), qPrintable(text));
    QCOMPARE(text, *world.page()->error());
    // Plain text format keeps an error body such as the HTML page from being rendered as markup.
    QCOMPARE(view->findChild<QLabel*>("messageBody")->textFormat(), Qt::PlainText);
    QVERIFY(world.page()->cards().isEmpty());
    auto* retry = view->findChild<QPushButton*>("messageButton");
    QCOMPARE(retry->text(), QString("Retry"));
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(!world.page()->loading() && !world.page()->error());
    QCOMPARE(body->currentWidget()->objectName(), QString("listView"));
    QCOMPARE(world.page()->cards().size(), 1);
}

// With no sites the empty view shows; a site added afterwards only appears once Refresh loads the
// list again.
void TestDriveConnectPageList::noSitesShowTheEmptyStateAndRefreshLoadsAgain() {
    SiteWorld world;
    world.signIn();
    world.showList();
    auto* body = world.page()->findChild<QStackedWidget*>("body");
    QCOMPARE(body->currentWidget()->objectName(), QString("emptyView"));
    QCOMPARE(body->currentWidget()->findChild<QLabel*>("messageTitle")->text(),
             QString("No sites yet"));
    world.addSite("41", "New shop", QString("new.quelta.example"), false, false);
    auto* refresh = body->currentWidget()->findChild<QPushButton*>("messageButton");
    QCOMPARE(refresh->text(), QString("Refresh"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(world.page()->cards().size(), 1);
    QCOMPARE(body->currentWidget()->objectName(), QString("listView"));
}

void TestDriveConnectPageList::pullingTheListReloadsIt() {
    SiteWorld world;
    world.addSite("51", "Bottega", QString("bottega.quelta.example"), false, false);
    world.signIn();
    world.showList();
    // Counts the list requests made so far, so the reload can be shown to add exactly one.
    const qsizetype before = world.api->requests("mypages").size();
    world.addSite("52", "Studio", QString("studio.quelta.example"), false, false);
    // The delayed reply lists only site 52, so after the reload the card for 51 is gone even
    // though the world still has it.
    world.backend.once("POST", FakeSiteApi::route("mypages"),
                       FakeReply::json(R"({"result":"ok","pages":[{"id":"52","title":"Studio",)"
                                       R"("domain":"studio.quelta.example"}]})")
                           .after(300ms));
    world.page()->pullToRefresh()->refresh();
    // The spinner replaces the list until the sites are loaded again.
    QVERIFY(world.page()->loading());
    QCOMPARE(world.page()->findChild<QStackedWidget*>("body")->currentWidget()->objectName(),
             QString("loadingView"));
    QTRY_VERIFY(!world.page()->loading());
    QCOMPARE(world.api->requests("mypages").size(), before + 1);
    QCOMPARE(world.page()->cards().size(), 1);
    QCOMPARE(world.page()->cards().first()->page().id, QString("52"));
}

// Presses inside the card and drags it 120 px down in ten 12 px steps: the drag has to trigger a
// reload and must not count as a tap on the card.
void TestDriveConnectPageList::draggingACardDownReloadsWithoutATap() {
    SiteWorld world;
    world.addSite("55", "Bottega", QString("bottega.quelta.example"), false, false);
    world.signIn();
    world.showList();
    const qsizetype before = world.api->requests("mypages").size();
    SiteCard* card = world.card("55");
    const QPoint from(40, card->height() / 2);
    QTest::mousePress(card, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(card, from + QPoint(0, 12 * step));
    }
    QTest::mouseRelease(card, Qt::LeftButton, {}, from + QPoint(0, 120));
    QTRY_COMPARE(world.api->requests("mypages").size(), before + 1);
    QTRY_VERIFY(!world.page()->loading());
    // The drag was no tap: nothing was mounted or asked.
    QVERIFY(world.api->requests("webdav_access").isEmpty());
    QVERIFY(world.snackText().isEmpty());
}

void TestDriveConnectPageList::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Runs only when an artifacts folder is set, and saves one image per state in each theme: the
// list, the mounted site's sheet, the token question and the mount error.
void TestDriveConnectPageList::screenshots() {
    QFETCH(bool, dark);
    SKIP_OR_FAIL_WITHOUT(!qEnvironmentVariableIsEmpty("QUELTA_TEST_ARTIFACTS"),
                         "QUELTA_TEST_ARTIFACTS not set (CTest sets it)");
    const QString theme = dark ? "dark" : "light";
    SiteWorld world;
    world.addSite("181", "Bottega Demo", QString("bottega-demo.quelta.example"), true, false);
    world.addSite("182", "Atelier senza dominio", std::nullopt);
    world.addSite("183", "Studio Demo", QString("studio-demo.quelta.example"), true, false);
    world.signIn();
    world.showList(dark);
    QTest::qWait(50);
    world.saveShot("site-list-" + theme + ".png");

    world.page()->showMountedSiteOptions(world.card("181")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::qWait(50);
    world.saveShot("site-sheet-" + theme + ".png");
    world.openSheet()->dismiss();
    QTRY_VERIFY(!world.openSheet());

    // The question returns a task that finishes once the dialog is answered.
    auto rotation = world.page()->confirmRotation(
        "A token exists for this drive, but this computer does not hold it.");
    QTRY_VERIFY(world.openDialog("rotationDialog"));
    world.saveShot("site-token-question-" + theme + ".png");
    world.openDialog("rotationDialog")->dismiss();
    // Dismissing the dialog counts as a no, so the task gives false.
    QVERIFY(!awaitTask(std::move(rotation)));

    world.page()->showMountError(
        "Bad state: Il disco non si e` montato:\n\n2026/12/15 10:00:01 ERROR : webdav root '': "
        "couldn't list files: 401 Unauthorized\n2026/12/15 10:00:01 CRITICAL: Fatal error: "
        "failed to mount FUSE fs\n\n(log: /home/user/.config/Quelta Drovi/drive.log)");
    QTRY_VERIFY(world.openDialog("mountErrorDialog"));
    world.saveShot("site-mount-error-" + theme + ".png");
    world.openDialog("mountErrorDialog")->dismiss();
}

QTEST_MAIN(TestDriveConnectPageList)
#include "tst_drive_connect_page_list.moc"
